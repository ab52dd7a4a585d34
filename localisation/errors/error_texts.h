#pragma once
// The module codes with the string id and English text of their sentence,
// and the system codes that get the proxy hint instead of a system text.
#include <cstdint>

namespace tarvell::errhlp {

struct TErrorText {
    std::uint32_t stringId = 0;
    const wchar_t* english = nullptr;
};

// The sentence of a module code; null english when the code has none.
TErrorText FindModuleErrorText(std::uint32_t moduleCode);

// The proxy hint: WinHTTP failures that a wrong proxy setting causes.
inline constexpr std::uint32_t kProxyHintStringId = 10101;
inline constexpr wchar_t kProxyHintText[] = L"Check proxy settings";
bool IsProxyHintSystemCode(std::uint32_t systemCode);

// A proxy login the request layer refused (87 from the request downloader's
// proxy user name or password option, 14108 and 14109): the user is told
// that login cannot be used, not that a parameter is wrong.
inline constexpr std::uint32_t kRefusedProxyLoginStringId = 10102;
inline constexpr wchar_t kRefusedProxyLoginText[] = L"The proxy login or password cannot be used";
bool IsRefusedProxyLogin(std::uint32_t systemCode, std::uint32_t moduleCode);

// The module code of the mail sender's failures: their system code is a
// Simple MAPI number, not a Win32 one.
inline constexpr std::uint32_t kMapiModuleCode = 16;

} // namespace tarvell::errhlp
