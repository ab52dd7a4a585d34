#pragma once
// Where downloads go when the user has not chosen a folder, and opening the
// history file for the user.
#include <string>

namespace apputil {

// "Videos" in the program's per-user data folder (the data folder is made
// when missing; "Videos" itself when it is first used). Empty when there is
// no data folder.
void GetDefaultOutputDir(std::wstring& folder);

// Opens the history file with the desktop's program for it. False when the
// file does not exist, is not a regular file, or nothing opened it.
bool OpenUrlHistoryFile(const std::wstring& path);

} // namespace apputil
