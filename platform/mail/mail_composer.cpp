/*
 * Launches an external mail composer with a message's subject, body, attachments and recipients as
 * command-line options, waits for it to exit and maps its exit status to a MAPI result.
 * FindProgramOnPath resolves a bare program name against PATH. Compose spawns the child and
 * records m_pid under m_lock, waits outside the lock, then reaps it and clears m_pid under the
 * lock again. Terminate signals that pid and sets m_terminated, which makes every later Compose
 * return false until Reset clears it.
 */
#include "platform/mail/mail_composer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvell::platform {

std::uint32_t FindProgramOnPath(const std::string& name, std::string& path)
{
    // Only bare names are searched; anything holding a slash is refused rather than used as a
    // path.
    if (name.empty() || name.find('/') != std::string::npos)
        return kErrModuleNotFound;
    std::string dirs;
    if (const char* env = std::getenv("PATH"); env != nullptr) {
        dirs = env;
    } else {
        // Without PATH, the system's default search path is used; confstr's length counts the
        // terminating null, so a result of 14 leaves 13 characters after the second resize.
        const std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            dirs.resize(n);
            ::confstr(_CS_PATH, dirs.data(), n);
            dirs.resize(n - 1);
        }
    }
    std::size_t begin = 0;
    // The `<=` visits an empty last entry too: "/bin::/usr/bin:" yields "/bin", "", "/usr/bin",
    // "". Empty and relative entries are skipped, never taken as the current directory.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(begin, end - begin);
        begin = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue;
        std::string candidate = dir;
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        struct stat st {};
        // The first regular file we may execute, in PATH order, wins; `path` is left untouched
        // when nothing matches.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            path = std::move(candidate);
            return 0;
        }
    }
    return kErrModuleNotFound;
}

std::vector<std::string> BuildMailComposerArgs(const TMailComposition& mail)
{
    std::vector<std::string> args{kMailComposerProgram, "--utf8"};
    if (!mail.subject.empty()) {
        args.emplace_back("--subject");
        args.push_back(mail.subject);
    }
    if (!mail.body.empty()) {
        args.emplace_back("--body");
        args.push_back(mail.body);
    }
    for (const auto& file : mail.attachments) {
        args.emplace_back("--attach");
        args.push_back(file);
    }
    // "--to" rather than a bare argument: a bare one starting with "-" or
    // "mailto:" would be read as an option or as a whole mailto address.
    for (const auto& to : mail.recipients) {
        args.emplace_back("--to");
        args.push_back(to);
    }
    return args;
}

// Any other exit code, including 1 and 4, maps to kMapiFailure.
std::uint32_t MapMailComposerExit(int exitStatus)
{
    switch (exitStatus) {
    case 0: return kMapiSuccess;
    case 2: return kMapiAttachmentNotFound;
    case 3: return kMapiNotSupported;
    case 5: return kMapiAttachmentOpenFailure;
    default: return kMapiFailure;
    }
}

namespace {

// Spawn attributes and file actions, released on every path.
struct TSpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    bool attrReady = false;
    bool actionsReady = false;
    // The ready flags make an early return after a failed init destroy only what was initialised.
    ~TSpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attrReady)
            posix_spawnattr_destroy(&attr);
    }
};

int Spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid)
{
    TSpawnSetup setup;
    int rc = posix_spawnattr_init(&setup.attr);
    if (rc != 0)
        return rc;
    setup.attrReady = true;
    rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0)
        return rc;
    setup.actionsReady = true;

    // The child starts with a clean signal state: our blocked signals and
    // ignored SIGPIPE must not reach the mail composer.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    // The mask and defaults set above take effect only with these flags.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Nothing to read, and none of our other descriptors (sockets, files).
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Closes descriptors 3 and up in the child; stdout and stderr are inherited.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Returns an error number rather than setting errno; 0 means the child started.
    return posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
}

} // namespace

bool CMailComposer::Compose(const std::string& program, const TMailComposition& mail, std::uint32_t& mapiResult)
{
    const std::vector<std::string> args = BuildMailComposerArgs(mail);
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_terminated)
            return false;
        const int rc = Spawn(program, args, pid);
        // An argument list too long for exec still yields a MAPI result, so true is returned;
        // false means no result was set.
        if (rc == E2BIG) {
            mapiResult = kMapiTextTooLarge;
            return true;
        }
        if (rc != 0)
            return false;
        // Set under the same lock as the spawn, so Terminate sees either no child or this one.
        m_pid = pid;
    }

    // Wait without reaping, so that the pid stays ours (a zombie) until we
    // reap it under the lock: Terminate can never signal a reused pid.
    siginfo_t info{};
    int rc = 0;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);

    std::lock_guard<std::mutex> g(m_lock);
    int status = 0;
    // Reaping and clearing m_pid under the lock keeps Terminate from signalling a pid the system
    // has since reused.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (rc != 0)
        return false;
    // Only a normal exit carries an exit code in si_status; a child killed by a signal maps to
    // kMapiFailure.
    mapiResult = info.si_code == CLD_EXITED ? MapMailComposerExit(info.si_status) : kMapiFailure;
    return true;
}

void CMailComposer::Terminate(bool force)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_terminated = true;
    // m_pid is -1 when no child runs; kill with -1 would signal every process we are allowed to
    // signal.
    if (m_pid > 0)
        ::kill(m_pid, force ? SIGKILL : SIGTERM);
}

void CMailComposer::Reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Lets Compose start a composer again after Terminate.
    m_terminated = false;
}

} // namespace tarvell::platform
