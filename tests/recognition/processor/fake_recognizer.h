/*
 * Test doubles for the URL processor. CFakeClassifier accepts any address containing a fixed
 * substring and hands on "norm:" plus the address. CFakeRecognizer replays its script of
 * TFakeEvent entries through the callback the processor installed, between one OnRecognizeBegin
 * and one OnRecognizeEnd. Items and files are public vectors that tests fill before Process, and
 * the query methods answer from them. Fields such as recognized, proxySeen and stopCalls record
 * what the processor passed in, and Action events run test code in the middle of a run, for
 * example a Stop.
 */
#pragma once
// A scripted classifier/recognizer pair for the URL processor's tests.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "download/http/http_headers.h"
#include "recognition/dwnld/base_url_classifier.h"
#include "recognition/dwnld/base_url_recognizer.h"
#include "recognition/dwnld/dwnld_codes.h"

namespace cvtest {

using namespace tarvell::dwnld;

// Accepts addresses that contain `accept`; hands on "norm:" + the address.
class CFakeClassifier : public CBaseUrlClassifier {
public:
    // seen is not owned and, when non-null, must outlive the classifier; it collects every address
    // offered, whether accepted or not.
    explicit CFakeClassifier(std::wstring accept, std::vector<std::wstring>* seen = nullptr)
        : m_accept(std::move(accept)), m_seen(seen) {}
    TResult Classify(TResult& result, const std::wstring& url, std::wstring& normalizedUrl,
                     TUrlTypeInfo& typeInfo) override
    {
        if (m_seen != nullptr)
            m_seen->push_back(url);
        // Success unless rejected below, so the caller's incoming value is always overwritten.
        result = 0;
        if (url.find(m_accept) == std::wstring::npos) {
            // Rejection is both stored in result and returned; normalizedUrl and typeInfo are left
            // as the caller passed them.
            result = MakeResult(kModUnknownUrl, 0);
            return result;
        }
        normalizedUrl = L"norm:" + url;
        // Every accepted address gets the same type info, whatever the address is.
        typeInfo = {100, 1};
        return result;
    }

private:
    std::wstring m_accept;
    std::vector<std::wstring>* m_seen;
};

// One scripted event of a Recognize run.
struct TFakeEvent {
    // Kind selects which callback Recognize fires; only Action uses the action member and only
    // ItemError uses error.
    enum Kind { ItemBegin, ItemEnd, ItemError, Action } kind = ItemBegin;
    std::uint64_t itemId = 0;
    std::uint64_t parentId = 0;
    TResult error = 0;
    std::function<void()> action; // runs inside Recognize (Action)
};

// error and action stay at their defaults, so an ItemError built here reports result 0.
inline TFakeEvent Ev(TFakeEvent::Kind kind, std::uint64_t itemId = 0, std::uint64_t parentId = 0)
{
    TFakeEvent e;
    e.kind = kind;
    e.itemId = itemId;
    e.parentId = parentId;
    return e;
}

// An Action event carries no ids; Recognize just invokes the stored function at its place in the
// script.
inline TFakeEvent Act(std::function<void()> action)
{
    TFakeEvent e = Ev(TFakeEvent::Action);
    e.action = std::move(action);
    return e;
}

// Recognizer double whose state is public, so tests script it before Process and inspect it
// afterwards; options and response headers are null.
class CFakeRecognizer : public CBaseUrlRecognizer {
public:
    std::vector<TMediaItem> items;
    // Entries stay in insertion order; GetFileCount and GetFile filter by item id, so files of
    // different items may be interleaved.
    std::vector<std::pair<std::uint64_t, TMediaFile>> files; // (item id, file)
    std::vector<TFakeEvent> script;
    TResult recognizeResult = 0;
    std::vector<std::wstring> recognized; // addresses handed to Recognize
    // Atomic because Stop may be called from a thread other than the one running Recognize.
    std::atomic<int> stopCalls{0};
    tarvell::http::CHttpHeaders requestHeaders;
    tarvell::web::TNetProxy proxySeen;
    // Returned verbatim by GetResponseCookies, and tests compare it as is.
    std::wstring cookies = L"a=1\r\n";

    tarvell::settings::CSettingsProvider* GetOptions() override { return nullptr; }
    tarvell::settings::CSettingsChanger* GetOptionsChanger() override { return nullptr; }
    tarvell::web::CBaseWebHeaders* GetRequestHeaders() override { return &requestHeaders; }
    int GetTypeId() override { return kTypeIdSingleVideo; }
    tarvell::web::CBaseWebHeaders* GetResponseHeaders() override { return nullptr; }
    void GetResponseCookies(std::wstring& out) override { out = cookies; }
    // Only counts calls and never interrupts the script, so after a Stop during Recognize the
    // remaining events still fire here; any dropping is the caller's doing.
    void Stop() override { ++stopCalls; }
    void Synchronize() override {}
    bool IsBusy() override { return false; }
    void GetRecognizeError(int& code, std::wstring& text) override
    {
        code = 0;
        text.clear();
    }

    // Records the address and this recognizer's proxy, then replays script in order through the
    // installed callback, bracketed by begin and end, passing this recognizer's id and mode
    // unchanged. The result is recognizeResult no matter which events ran. A callback must be
    // installed before the call.
    TResult Recognize(TResult& result, const std::wstring& url, int mode) override
    {
        recognized.push_back(url);
        proxySeen = GetProxy();
        CUrlRecognizerCallback* cb = GetCallback();
        const std::uint64_t id = GetId();
        cb->OnRecognizeBegin(id, mode);
        for (const auto& e : script) {
            switch (e.kind) {
            case TFakeEvent::ItemBegin: cb->OnItemBegin(id, e.itemId, e.parentId, mode); break;
            case TFakeEvent::ItemEnd: cb->OnItemEnd(id, e.itemId, e.parentId, mode); break;
            case TFakeEvent::ItemError: cb->OnItemError(id, e.itemId, e.parentId, e.error); break;
            case TFakeEvent::Action: e.action(); break;
            }
        }
        cb->OnRecognizeEnd(id, mode);
        result = recognizeResult;
        return result;
    }

    int GetItemCount() override { return static_cast<int>(items.size()); }
    // index is a position in items, not an item id; an out-of-range index returns false and leaves
    // item unchanged.
    bool GetItem(int index, TMediaItem& item) override
    {
        if (index < 0 || index >= GetItemCount())
            return false;
        item = items[static_cast<std::size_t>(index)];
        return true;
    }
    // Linear search; if ids repeat, the first match wins.
    bool GetItemById(std::uint64_t itemId, TMediaItem& item) override
    {
        for (const auto& it : items)
            if (it.itemId == itemId) {
                item = it;
                return true;
            }
        return false;
    }
    bool FindItem(const CMediaItemPredicate*, TMediaItem&) override { return false; }
    int GetFileCount(std::uint64_t itemId) override
    {
        int n = 0;
        for (const auto& f : files)
            n += f.first == itemId ? 1 : 0;
        return n;
    }
    // index counts only the files of itemId, because index-- runs only when the id matches. With
    // entries for ids (1, 1, 2, 1) and index 2, the first two decrement it to 0, the id-2 entry is
    // skipped, and the fourth entry is returned.
    bool GetFile(std::uint64_t itemId, int index, TMediaFile& file) override
    {
        for (const auto& f : files)
            if (f.first == itemId && index-- == 0) {
                file = f.second;
                return true;
            }
        return false;
    }

    // One item (id 1) with the given files, reported the way the single-video
    // recognizer reports it.
    void ScriptOneItem(const std::wstring& title, const std::vector<std::wstring>& urls)
    {
        // Always id 1, so a second call adds another item with the same id and a second begin/end
        // pair.
        TMediaItem item;
        item.itemId = 1;
        item.title = title;
        item.sourceUrl = L"src:" + title;
        items.push_back(item);
        for (const auto& u : urls) {
            TMediaFile f;
            f.url = u;
            files.emplace_back(1, f);
        }
        // Parent 0 marks a top-level item.
        script.push_back(Ev(TFakeEvent::ItemBegin, 1, 0));
        script.push_back(Ev(TFakeEvent::ItemEnd, 1, 0));
    }
};

} // namespace cvtest
