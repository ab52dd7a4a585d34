#pragma once
// Turns the codes of a failed result pair into texts: the module code (the
// high half, chosen by the component that failed) into a localized sentence,
// the system code (the low half: Win32, WinHTTP or MAPI) into a system text.
#include <cstdint>
#include <string>

namespace tarvell::errhlp {

class CErrMsgBuilderBase {
public:
    virtual ~CErrMsgBuilderBase() = default;
    // The sentence of a module code. False, and text unchanged, when the code
    // has none.
    virtual bool GetErrorText(std::uint32_t moduleCode, std::wstring& text) = 0;
    // The text of a system code; true when it is not empty.
    virtual bool GetSystemErrorText(std::uint32_t systemCode, std::wstring& text) = 0;
    // What stands for the system text when the proxy login was refused
    // (IsRefusedProxyLogin); true when it is not empty.
    virtual bool GetRefusedProxyLoginText(std::wstring& text) = 0;
};

} // namespace tarvell::errhlp
