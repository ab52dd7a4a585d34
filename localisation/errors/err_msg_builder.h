#pragma once
// The application's error-message builder and the composed error texts.
//
// apperr::CErrMsgBuilder takes the sentences of module codes from the string
// module in the current interface language, with their English texts as
// defaults. Without a module given it uses the process-wide one at each
// call, holding it only for that call: a language change on another thread
// never frees a module under it. It holds no other state; make one where
// it is needed. Any thread may use it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/sys/result.h"
#include "localisation/errors/err_msg_builder_base.h"

class CCultureResources;

namespace apperr {

class CErrMsgBuilder : public tarvell::errhlp::CErrMsgBuilderBase {
public:
    CErrMsgBuilder() = default;
    // Takes its texts from this module instead of the process-wide one.
    explicit CErrMsgBuilder(std::shared_ptr<CCultureResources> module);

    // For a module code with a sentence: the localized sentence, true.
    // Otherwise false, text unchanged.
    bool GetErrorText(std::uint32_t moduleCode, std::wstring& text) override;
    // WinHTTP failures that a proxy setting may cause (12007, 12008, 12013,
    // 12014, 12015, 12029, 12166): "Check proxy settings", localized;
    // others: FormatSystemMessage. True when the text is not empty.
    bool GetSystemErrorText(std::uint32_t systemCode, std::wstring& text) override;
    // "The proxy login or password cannot be used", localized.
    bool GetRefusedProxyLoginText(std::wstring& text) override;

private:
    std::wstring LoadText(std::uint32_t stringId, const wchar_t* english) const;

    std::shared_ptr<CCultureResources> m_module;
};

} // namespace apperr

namespace tarvell::errhlp {

// The text for the user: the sentence of moduleCode, else of
// secondModuleCode, else the fallback (each trimmed), then
// " (error: <system hex>,<module dec>[,<second dec>])", then ". " and the
// system text when there is one. Empty when all three codes are 0. The
// system text of the mail sender's codes (module code 16) is the MAPI one;
// that of a refused proxy login (IsRefusedProxyLogin) says so.
void BuildErrorMessage(CErrMsgBuilderBase& builder, std::wstring_view fallback, std::uint32_t systemCode,
                       std::uint32_t moduleCode, std::uint32_t secondModuleCode, std::wstring& out);

// The text for the log: "(<system hex>,<module hex>[,<second hex>])", then
// " <system text>" when the system code is not 0, then ". <sentence>" of
// each module code that has one (the second only when it differs).
std::wstring FormatErrorCodes(CErrMsgBuilderBase& builder, std::uint32_t systemCode, std::uint32_t moduleCode,
                              std::uint32_t secondModuleCode);
// The same with an apperr::CErrMsgBuilder.
std::wstring FormatErrorCodes(std::uint32_t systemCode, std::uint32_t moduleCode, std::uint32_t secondModuleCode = 0);

// FormatErrorCodes of the result's system code and module code.
std::wstring FormatResult(TResult result);

// "(<hex>) <system text>" of a bare Win32 or WinHTTP code; empty for 0.
std::wstring FormatSystemError(std::uint32_t systemCode);

} // namespace tarvell::errhlp
