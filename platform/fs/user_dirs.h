#pragma once
// The user's base folders, as the XDG base-directory rules name them: an
// environment value counts only when it is an absolute path. Paths are
// UTF-8; empty when no folder can be named.
#include <string>

namespace tarvell::platform {

// $HOME when absolute, else the home folder of the password database.
std::string GetUserHome();

// $XDG_CONFIG_HOME, else <home>/.config.
std::string GetUserConfigHome();

// $XDG_DATA_HOME, else <home>/.local/share.
std::string GetUserDataHome();

} // namespace tarvell::platform
