#pragma once
// Hands one mail (recipients, subject, text, attachments) to the user's mail
// composer on a thread of its own, so the caller never waits for the
// composer's window. The composer is xdg-email (platform/mail): "loading the
// library" finds it on PATH, the send runs it with the mail as argv.
//
// Threads: the owner (the user-interface thread) fills the mail, sends and
// stops; the send runs on the mail thread, which reads only the copy of the
// mail that Send made before starting it. While a send runs, every change to
// the mail is refused. Stop may come from any thread but the mail thread's
// callback; it ends a composer that still runs and returns only when the mail
// thread has ended.
//
// Results: {0, 15} not loaded; {0, 6} a send is running; {status, 350} the
// thread did not start; {126, 300} xdg-email is not on PATH; through the
// callback {0, 0} sent, {MAPI number, 16} the composer failed (see
// platform/mail/mail_composer.h), {0, 17} it could not be run at all.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/mail/email_sender_callback.h"
#include "core/sys/locked_value.h"
#include "core/sys/result.h"
#include "core/sys/safe_data_holder.h"
#include "core/thread/base_thread.h"
#include "platform/mail/mail_composer.h"

namespace tarvell::mail {

// Module codes of the sender's result pairs.
enum : std::uint32_t {
    kMailModuleBusy = 6,
    kMailModuleNotLoaded = 15,
    kMailModuleSendFailed = 16,
    kMailModuleSendAborted = 17,
    kMailModuleLoadLibrary = 300,
    kMailModuleGetProcAddress = 301,
    kMailModuleThreadStart = 350,
};

class CMapiSender : public tarvell::thread::CBaseThreadFunction<0>, public tarvell::thread::CBaseThreadCallback<0> {
public:
    // The "library": the composer's full path, empty when not loaded.
    struct _TMapiLib {
        std::string program;
    };

    CMapiSender();
    CMapiSender(const CMapiSender&) = delete;
    CMapiSender& operator=(const CMapiSender&) = delete;
    ~CMapiSender() override;

    // Not owned; null for no notification.
    void SetCallback(CEmailSenderCallback* callback) { m_callback.store(callback); }

    // {0, 0} when loaded now or before; {126, 300} when xdg-email is not on PATH.
    TResult LoadMapi();
    // Stops a running send, then forgets the composer.
    void UnloadMapi();
    bool IsMapiLoaded() const;

    // Unless sending: the text in UTF-8, trimmed at both ends, replaces the
    // stored one. While sending nothing changes.
    void SetSubject(const std::wstring& subject);
    void SetText(const std::wstring& text);
    // 170 while sending; 87 for an empty key (after trimming); 183 for a key
    // already listed; else 0. Only the display name reaches the composer.
    std::uint32_t AddRecipient(const std::wstring& key, const std::wstring& name);
    std::uint32_t ClearRecipients();
    // 170 while sending; 87 for an empty path; 183 for a path already listed.
    std::uint32_t AddAttachment(const std::wstring& path);
    std::uint32_t ClearAttachments();

    // Starts the send; parentWindow is kept for the composer's dialogs (the
    // desktop composer opens its own window and does not use it).
    TResult Send(void* parentWindow = nullptr);
    void Stop();
    bool IsSending() const { return m_thread.IsRunning(); }

private:
    void Run() override;
    void OnThreadStart() override {}
    void OnThreadFinish() override {}

    tarvell::sys::TLockedValue<bool> m_closing{false};
    tarvell::thread::CBaseThread<0> m_thread;
    std::atomic<CEmailSenderCallback*> m_callback{nullptr};
    tarvell::sys::CSafeDataHolder<_TMapiLib> m_lib;

    // The mail, under m_mailLock. Lock order: m_mailLock, then the thread's
    // own locks; the library lock never nests with it.
    mutable std::mutex m_mailLock;
    void* m_parentWindow = nullptr;
    std::string m_subject;
    std::string m_text;
    std::vector<std::pair<std::string, std::string>> m_recipients; // key, display name
    std::vector<std::string> m_attachments;
    // What the mail thread sends: built by Send before the thread starts,
    // emptied by Stop after it has ended.
    tarvell::platform::TMailComposition m_composition;
    tarvell::platform::CMailComposer m_composer;
};

} // namespace tarvell::mail
