/*
 * Sends a mail by running an external composer program on a worker thread. LoadMapi finds the
 * program on the path and stores its name. The setters store subject, text, recipients and
 * attachments as trimmed UTF-8 under m_mailLock and refuse changes while a send runs. Send copies
 * them into m_composition and starts the thread; Run hands the copy to the composer and reports
 * the result to the callback unless Stop set the closing flag. Stop asks the composer to end,
 * kills it after the grace period and closes the thread.
 */
#include "core/mail/mapi_sender.h"

#include <algorithm>

#include "core/util/text_utils.h"

namespace tarvell::mail {

namespace {

// How long a composer asked to end (SIGTERM) gets before it is killed.
constexpr std::uint32_t kStopGraceMs = 2000;

std::string ToTrimmedUtf8(const std::wstring& text)
{
    std::string utf8 = tarvell::util::WideToUtf8(text);
    tarvell::util::TrimString(utf8);
    return utf8;
}

} // namespace

// The worker thread is given this object both as its function and as its callback, so Run executes
// on that thread.
CMapiSender::CMapiSender()
{
    m_thread.SetFunction(this);
    m_thread.SetCallback(this);
}

CMapiSender::~CMapiSender()
{
    // Stop comes first, so the thread has ended before the program name it reads is cleared.
    Stop();
    UnloadMapi();
}

TResult CMapiSender::LoadMapi()
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<_TMapiLib>> g(m_lib);
    // An empty program name means not loaded; once a name is stored, the search is not repeated.
    if (!m_lib.Value().program.empty())
        return 0;
    std::string program;
    const std::uint32_t status = tarvell::platform::FindProgramOnPath(tarvell::platform::kMailComposerProgram, program);
    if (status != 0)
        return MakeResult(kMailModuleLoadLibrary, status);
    m_lib.Value().program = std::move(program);
    return 0;
}

void CMapiSender::UnloadMapi()
{
    if (!IsMapiLoaded())
        return;
    Stop();
    std::lock_guard<tarvell::sys::CSafeDataHolder<_TMapiLib>> g(m_lib);
    m_lib.Value().program.clear();
}

bool CMapiSender::IsMapiLoaded() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<_TMapiLib>> g(m_lib);
    return !m_lib.Value().program.empty();
}

void CMapiSender::SetSubject(const std::wstring& subject)
{
    std::lock_guard<std::mutex> g(m_mailLock);
    // While a send runs, the new subject is dropped without any error being reported.
    if (!IsSending())
        m_subject = ToTrimmedUtf8(subject);
}

void CMapiSender::SetText(const std::wstring& text)
{
    std::lock_guard<std::mutex> g(m_mailLock);
    if (!IsSending())
        m_text = ToTrimmedUtf8(text);
}

std::uint32_t CMapiSender::AddRecipient(const std::wstring& key, const std::wstring& name)
{
    std::lock_guard<std::mutex> g(m_mailLock);
    if (IsSending())
        return tarvell::sys::kErrBusy;
    std::string utf8Key = ToTrimmedUtf8(key);
    std::string utf8Name = ToTrimmedUtf8(name);
    // The key is checked after trimming, so a key of only spaces is rejected, and duplicates are
    // compared on the trimmed key.
    if (utf8Key.empty())
        return tarvell::sys::kErrInvalidParameter;
    const bool listed = std::any_of(m_recipients.begin(), m_recipients.end(),
                                    [&](const auto& r) { return r.first == utf8Key; });
    if (listed)
        return tarvell::sys::kErrAlreadyExists;
    m_recipients.emplace_back(std::move(utf8Key), std::move(utf8Name));
    return tarvell::sys::kOk;
}

std::uint32_t CMapiSender::ClearRecipients()
{
    std::lock_guard<std::mutex> g(m_mailLock);
    if (IsSending())
        return tarvell::sys::kErrBusy;
    m_recipients.clear();
    return tarvell::sys::kOk;
}

std::uint32_t CMapiSender::AddAttachment(const std::wstring& path)
{
    std::lock_guard<std::mutex> g(m_mailLock);
    if (IsSending())
        return tarvell::sys::kErrBusy;
    std::string utf8 = ToTrimmedUtf8(path);
    if (utf8.empty())
        return tarvell::sys::kErrInvalidParameter;
    if (std::find(m_attachments.begin(), m_attachments.end(), utf8) != m_attachments.end())
        return tarvell::sys::kErrAlreadyExists;
    m_attachments.push_back(std::move(utf8));
    return tarvell::sys::kOk;
}

std::uint32_t CMapiSender::ClearAttachments()
{
    std::lock_guard<std::mutex> g(m_mailLock);
    if (IsSending())
        return tarvell::sys::kErrBusy;
    m_attachments.clear();
    return tarvell::sys::kOk;
}

TResult CMapiSender::Send(void* parentWindow)
{
    if (!IsMapiLoaded())
        return MakeResult(kMailModuleNotLoaded, 0);
    std::lock_guard<std::mutex> g(m_mailLock);
    if (IsSending())
        return MakeResult(kMailModuleBusy, 0);
    // Cleared so that a Stop from an earlier send does not suppress this send's callback.
    m_closing.Set(false);
    m_parentWindow = parentWindow;

    m_composition = {};
    m_composition.subject = m_subject;
    m_composition.body = m_text;
    for (const auto& recipient : m_recipients) {
        // Without a display name the key, the address itself, is sent.
        m_composition.recipients.push_back(recipient.second.empty() ? recipient.first : recipient.second);
    }
    m_composition.attachments = m_attachments;
    m_composer.Reset();

    const std::uint32_t status = m_thread.Start();
    if (status != 0)
        return MakeResult(kMailModuleThreadStart, status);
    return 0;
}

void CMapiSender::Stop()
{
    m_closing.Set(true);
    // The composer is first asked to end; only when the thread has not finished within 2000 ms is
    // it killed.
    m_composer.Terminate(false);
    if (m_thread.Wait(kStopGraceMs) == tarvell::sys::kWaitTimeout)
        m_composer.Terminate(true);
    m_thread.Close();
    std::lock_guard<std::mutex> g(m_mailLock);
    // The composition is cleared only if no send is running any more.
    if (!IsSending())
        m_composition = {};
}

void CMapiSender::Run()
{
    std::string program;
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<_TMapiLib>> g(m_lib);
        program = m_lib.Value().program;
    }
    TResult result = MakeResult(kMailModuleSendAborted, 0);
    try {
        std::uint32_t mapiResult = 0;
        // An empty program, or a Compose that returns false, leaves the result as aborted; a
        // non-zero code from the composer becomes a send failure that carries that code.
        if (!program.empty() && m_composer.Compose(program, m_composition, mapiResult))
            result = mapiResult == 0 ? 0 : MakeResult(kMailModuleSendFailed, mapiResult);
    } catch (...) {
        result = MakeResult(kMailModuleSendAborted, 0);
    }
    CEmailSenderCallback* callback = m_callback.load();
    // The closing flag set by Stop keeps a stopped send from reaching the callback.
    if (callback != nullptr && !m_closing.Get())
        callback->OnSendComplete(&result);
}

} // namespace tarvell::mail
