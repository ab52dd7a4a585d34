/*
 * Finds the user's home, config and data folders from the environment, falling back to the home
 * folder and then to the password database. Results are computed afresh on each call.
 */
#include "platform/fs/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvell::platform {

namespace {

std::string FromEnvironment(const char* name, const char* belowHome)
{
    const char* value = std::getenv(name);
    // Empty or relative values do not count; XDG_DATA_HOME="data" gives <home>/.local/share.
    if (value && value[0] == '/')
        return value;
    const std::string home = GetUserHome();
    // Without a home folder there is no fallback, so the result is empty.
    return home.empty() ? std::string() : home + belowHome;
}

} // namespace

std::string GetUserHome()
{
    const char* env = std::getenv("HOME");
    if (env && env[0] == '/')
        return env;
    struct passwd pw {};
    struct passwd* found = nullptr;
    // An entry too large for these 4096 bytes makes getpwuid_r fail with ERANGE, and the result is
    // then empty.
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string GetUserConfigHome()
{
    return FromEnvironment("XDG_CONFIG_HOME", "/.config");
}

std::string GetUserDataHome()
{
    return FromEnvironment("XDG_DATA_HOME", "/.local/share");
}

} // namespace tarvell::platform
