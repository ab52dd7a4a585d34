/*
 * Supplies the real-run environment of the main window: a mailer that hands the report to the
 * system's mail composer through MAPI, and forwarders to the clock, random names and proxy
 * lookups. One shared instance is handed out.
 */
#include "app/main/main_dlg_host.h"

#include "core/mail/mapi_sender.h"
#include "core/util/sys_utils.h"
#include "download/http/url_helpers.h"

namespace {

// The mail goes through the desktop's composer; nobody is told when it is
// done, as the user finishes the mail there.
class CMapiMailer : public CBugReportMailer {
public:
    TResult Send(const std::wstring& subject, const std::wstring& text, const std::wstring& recipient) override
    {
        // Each send starts from a clean message, with callback, attachments and recipients reset,
        // so nothing of an earlier report carries over. The address serves as both recipient name
        // and address.
        m_sender.LoadMapi();
        m_sender.SetCallback(nullptr);
        m_sender.SetSubject(subject);
        m_sender.SetText(text);
        m_sender.ClearAttachments();
        m_sender.ClearRecipients();
        m_sender.AddRecipient(recipient, recipient);
        return m_sender.Send(nullptr);
    }
    void Stop() override { m_sender.Stop(); }

private:
    tarvell::mail::CMapiSender m_sender;
};

class CSystemEnvironment : public CMainDlgEnvironment {
public:
    std::tm GetLocalTime() override
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // localtime_r fills the local struct, so concurrent callers do not share one result.
        localtime_r(&now, &local);
        return local;
    }
    void MakeRandomName(std::wstring& name) override { tarvell::util::MakeRandomName(name); }
    void GetDefaultProxy(TResult& result, tarvell::web::TNetProxy& proxy) override
    {
        tarvell::http::GetDefaultProxy(result, proxy);
    }
    void GetLocalProxy(TResult& result, tarvell::web::TNetProxy& proxy) override
    {
        tarvell::http::GetLocalProxy(result, proxy);
    }
    std::unique_ptr<CBugReportMailer> MakeMailer() override { return std::make_unique<CMapiMailer>(); }
};

} // namespace

CMainDlgEnvironment& GetSystemEnvironment()
{
    // Built on the first call; C++ runs this initialization only once even when first calls come
    // from several threads.
    static CSystemEnvironment environment;
    return environment;
}
