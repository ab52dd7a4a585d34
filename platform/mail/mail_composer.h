#pragma once
// Hands a mail to the user's mail composer through xdg-email, the desktop's
// stand-in for the Simple MAPI send call. The program is started with
// posix_spawnp and its arguments as argv, never through a shell; every text
// goes to xdg-email as the value of an option, which it percent-encodes into
// the mailto address, so no text can become an option or a second address.
//
// Results are Simple MAPI numbers, as the send call returned them:
//
//   xdg-email exit status               result
//   0                                   0  success
//   1  bad arguments                    2  MAPI_E_FAILURE
//   2  an attachment does not exist     11 MAPI_E_ATTACHMENT_NOT_FOUND
//   3  no mail composer available       26 MAPI_E_NOT_SUPPORTED
//   4  the mail composer failed         2  MAPI_E_FAILURE
//   5  an attachment cannot be read     12 MAPI_E_ATTACHMENT_OPEN_FAILURE
//   any other status, or a signal       2  MAPI_E_FAILURE
//   arguments too long to start         18 MAPI_E_TEXT_TOO_LARGE
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvell::platform {

inline constexpr const char* kMailComposerProgram = "xdg-email";

// Simple MAPI result numbers that Compose produces.
enum : std::uint32_t {
    kMapiSuccess = 0,
    kMapiFailure = 2,
    kMapiAttachmentNotFound = 11,
    kMapiAttachmentOpenFailure = 12,
    kMapiTextTooLarge = 18,
    kMapiNotSupported = 26,
};

// Win32 number for a program that cannot be found (as for a missing library).
inline constexpr std::uint32_t kErrModuleNotFound = 126;

// One mail, all texts UTF-8.
struct TMailComposition {
    std::string subject;
    std::string body;
    std::vector<std::string> recipients; // addresses or display names, "To"
    std::vector<std::string> attachments; // file paths
};

// Finds an executable file `name` in the absolute directories of PATH (the
// system's default path when PATH is not set). Relative and empty entries
// are skipped: they would run a program from the working directory.
// 0 with the full path, or 126 when there is none.
std::uint32_t FindProgramOnPath(const std::string& name, std::string& path);

// The argv of xdg-email for a mail (argv[0] included). Empty subject and body
// are left out (xdg-email refuses an empty option value).
std::vector<std::string> BuildMailComposerArgs(const TMailComposition& mail);

// The MAPI number for an exit status (see the table above).
std::uint32_t MapMailComposerExit(int exitStatus);

// One run of the composer. Compose runs on the sender's thread; Terminate may
// come from any other thread while it runs.
class CMailComposer {
public:
    CMailComposer() = default;
    CMailComposer(const CMailComposer&) = delete;
    CMailComposer& operator=(const CMailComposer&) = delete;

    // Runs program (a full path) for the mail and waits for it to end.
    // True with the MAPI result; false when the program could not be started
    // or waited for.
    bool Compose(const std::string& program, const TMailComposition& mail, std::uint32_t& mapiResult);

    // Ends a running composer: SIGTERM, or SIGKILL when force is set. Only
    // xdg-email itself is signalled: a mail client that it has opened stays
    // open with the user's draft. A Compose that has not started the program
    // yet does not start it (until Reset).
    void Terminate(bool force);
    // Allows the next Compose to run; called before the sender's thread starts.
    void Reset();

private:
    std::mutex m_lock;         // guards the two fields below
    pid_t m_pid = -1;          // a started child not yet reaped, else -1
    bool m_terminated = false; // Terminate came; start nothing more
};

} // namespace tarvell::platform
