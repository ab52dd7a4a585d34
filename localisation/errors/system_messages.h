#pragma once
// English texts of the system error numbers that our layers produce: the
// Win32 numbers of the file, thread and core code, the WinHTTP numbers that
// the request layer maps curl's errors to, and, in a table of their own, the
// Simple MAPI numbers of the mail sender (MAPI 1 is "cancelled by the user",
// not Win32 1). The texts carry no closing period, so they join the
// composed messages cleanly.
#include <cstdint>
#include <string>

namespace tarvell::errhlp {

// The text of a Win32 or WinHTTP number; empty when it has none.
std::wstring FormatSystemMessage(std::uint32_t systemCode);

// The text of a Simple MAPI number; empty when it has none.
std::wstring FormatMapiMessage(std::uint32_t mapiCode);

} // namespace tarvell::errhlp
