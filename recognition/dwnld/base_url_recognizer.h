#pragma once
// The base of site recognizers. The URL processor owns registered
// recognizers, sets itself as their callback and writes proxy and
// credentials (each under its own lock) before every Recognize. Recognize
// runs on the processor's thread and raises the callback's events there;
// Stop, Synchronize and IsBusy may come from any thread.
#include <cstdint>
#include <string>

#include "core/settings/settings_changer.h"
#include "core/settings/settings_provider.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "download/web/base_web_headers.h"
#include "download/web/web_types.h"
#include "recognition/dwnld/dwnld_files_provider.h"
#include "recognition/dwnld/dwnld_item_provider.h"
#include "core/general/id_provider.h"
#include "recognition/dwnld/url_recognizer_callback.h"

namespace tarvell::dwnld {

class CBaseUrlRecognizer : public CDwnldItemProvider,
                           public CDwnldFilesProvider,
                           public tarvell::general::CIdProvider {
public:
    CBaseUrlRecognizer() = default;
    ~CBaseUrlRecognizer() override = default;

    // The option store of the recognizer's own downloader.
    virtual tarvell::settings::CSettingsProvider* GetOptions() = 0;
    virtual tarvell::settings::CSettingsChanger* GetOptionsChanger() = 0;
    // Headers added to its page requests (the processor adds Accept-Language).
    virtual tarvell::web::CBaseWebHeaders* GetRequestHeaders() = 0;
    // The kind of addresses it recognizes (100: single video).
    virtual int GetTypeId() = 0;
    virtual tarvell::web::CBaseWebHeaders* GetResponseHeaders() = 0;
    // Set-Cookie values of the last answer, each followed by CR LF.
    virtual void GetResponseCookies(std::wstring& cookies) = 0;
    // Synchronous: fetches and parses the address, fills the held item and
    // files and raises the callback's events. Mode 1 recognizes; modes 2 and
    // 3 also probe the size of every file.
    virtual TResult Recognize(TResult& result, const std::wstring& url, int mode) = 0;
    // Asks a running Recognize to end as soon as it can.
    virtual void Stop() = 0;
    // Returns once no other thread is inside the busy flag's lock.
    virtual void Synchronize() = 0;
    virtual bool IsBusy() = 0;
    // The site's own error code and text of the last Recognize; 0 and empty
    // when none.
    virtual void GetRecognizeError(int& code, std::wstring& text) = 0;

    void SetCallback(CUrlRecognizerCallback* callback) { m_callback.Set(callback); }
    CUrlRecognizerCallback* GetCallback() const { return m_callback.Get(); }
    void SetProxy(const tarvell::web::TNetProxy& proxy) { m_proxy.Set(proxy); }
    tarvell::web::TNetProxy GetProxy() const { return m_proxy.Get(); }
    void SetCredentials(const tarvell::web::TNetCredentials& credentials) { m_credentials.Set(credentials); }
    tarvell::web::TNetCredentials GetCredentials() const { return m_credentials.Get(); }

protected:
    tarvell::sys::CSafeDataHolder<CUrlRecognizerCallback*> m_callback{nullptr};
    tarvell::sys::CSafeDataHolder<tarvell::web::TNetProxy> m_proxy;
    tarvell::sys::CSafeDataHolder<tarvell::web::TNetCredentials> m_credentials;
};

} // namespace tarvell::dwnld
