/*
 * Turns failure codes into the texts users and logs see. CErrMsgBuilder does the three lookups of
 * CErrMsgBuilderBase: module sentences and proxy texts come from the culture module with their
 * English text passed along, and plain system texts come from FormatSystemMessage.
 * BuildErrorMessage and FormatErrorCodes take any builder and join a sentence, the code list and a
 * system text. The remaining functions are shortcuts over the same lookups.
 */
#include "localisation/errors/err_msg_builder.h"

#include <cwchar>
#include <utility>

#include "core/util/text_utils.h"
#include "localisation/errors/error_texts.h"
#include "localisation/errors/system_messages.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/product_table.h"

namespace apperr {

CErrMsgBuilder::CErrMsgBuilder(std::shared_ptr<CCultureResources> module) : m_module(std::move(module)) {}

std::wstring CErrMsgBuilder::LoadText(std::uint32_t stringId, const wchar_t* english) const
{
    // Hold the module for the length of the lookup (see the header).
    const std::shared_ptr<CCultureResources> module =
        m_module ? m_module : GetCultureResources(g_CurrentProductId, 0);
    return LoadCultureString(module.get(), stringId, english);
}

bool CErrMsgBuilder::GetErrorText(std::uint32_t moduleCode, std::wstring& text)
{
    // A code outside every range, or a range whose string id has no English text, gives a null
    // english, so the caller gets false and keeps its text.
    const tarvell::errhlp::TErrorText entry = tarvell::errhlp::FindModuleErrorText(moduleCode);
    if (!entry.english)
        return false;
    text = LoadText(entry.stringId, entry.english);
    return true;
}

bool CErrMsgBuilder::GetSystemErrorText(std::uint32_t systemCode, std::wstring& text)
{
    // text is assigned on both branches, so for a number with no known text it ends up empty and
    // the result is false.
    if (tarvell::errhlp::IsProxyHintSystemCode(systemCode))
        text = LoadText(tarvell::errhlp::kProxyHintStringId, tarvell::errhlp::kProxyHintText);
    else
        text = tarvell::errhlp::FormatSystemMessage(systemCode);
    return !text.empty();
}

bool CErrMsgBuilder::GetRefusedProxyLoginText(std::wstring& text)
{
    text = LoadText(tarvell::errhlp::kRefusedProxyLoginStringId, tarvell::errhlp::kRefusedProxyLoginText);
    return !text.empty();
}

} // namespace apperr

namespace tarvell::errhlp {

namespace {

// Lower-case hex with no prefix or padding: 87 gives "57" and 12029 gives "2efd". The widest
// 32-bit value needs 8 digits plus the terminator, so 16 places are enough.
std::wstring Hex(std::uint32_t value)
{
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%x", value);
    return buffer;
}

std::wstring Dec(std::uint32_t value)
{
    return std::to_wstring(value);
}

// Which module raised the system code: the first module code given.
std::uint32_t FailingModule(std::uint32_t moduleCode, std::uint32_t secondModuleCode)
{
    // Module 0 with second 16 gives 16, so a mail-sender failure reported only in the second code
    // still counts as MAPI; module 14108 with second 16 gives 14108.
    return moduleCode != 0 ? moduleCode : secondModuleCode;
}

bool IsMapiFailure(std::uint32_t moduleCode, std::uint32_t secondModuleCode)
{
    return FailingModule(moduleCode, secondModuleCode) == kMapiModuleCode;
}

// Zero means no code and is never looked up. A sentence of only blanks counts as missing, so
// BuildErrorMessage falls through to the next code or to the fallback.
bool GetTrimmedErrorText(CErrMsgBuilderBase& builder, std::uint32_t moduleCode, std::wstring& text)
{
    std::wstring candidate;
    if (moduleCode == 0 || !builder.GetErrorText(moduleCode, candidate))
        return false;
    tarvell::util::TrimString(candidate);
    if (candidate.empty())
        return false;
    text = std::move(candidate);
    return true;
}

} // namespace

void BuildErrorMessage(CErrMsgBuilderBase& builder, std::wstring_view fallback, std::uint32_t systemCode,
                       std::uint32_t moduleCode, std::uint32_t secondModuleCode, std::wstring& out)
{
    out.clear();
    // A zero system code with a nonzero module code still gives a message; only all three zero
    // gives none.
    if (systemCode == 0 && moduleCode == 0 && secondModuleCode == 0)
        return;
    std::wstring sentence;
    if (!GetTrimmedErrorText(builder, moduleCode, sentence) &&
        !GetTrimmedErrorText(builder, secondModuleCode, sentence)) {
        sentence.assign(fallback);
        tarvell::util::TrimString(sentence);
    }
    out = sentence;
    out += L" (error: ";
    out += Hex(systemCode);
    out += L",";
    out += Dec(moduleCode);
    if (secondModuleCode != 0) {
        out += L",";
        out += Dec(secondModuleCode);
    }
    out += L")";
    // For system 87, module 14108 and second 0: range 14104–14114 gives "HTTP connection failed
    // (error: 57,14108)". Then, because 87 with 14108 is a refused proxy login, ". The proxy login
    // or password cannot be used" follows, localized.
    if (systemCode != 0) {
        std::wstring systemText;
        // A mail-sender module makes the system code a MAPI number, so the else-if order keeps it
        // out of the Win32 table and the proxy checks.
        if (IsMapiFailure(moduleCode, secondModuleCode))
            systemText = FormatMapiMessage(systemCode);
        else if (IsRefusedProxyLogin(systemCode, FailingModule(moduleCode, secondModuleCode)))
            builder.GetRefusedProxyLoginText(systemText);
        else
            builder.GetSystemErrorText(systemCode, systemText);
        tarvell::util::TrimString(systemText);
        if (!systemText.empty()) {
            out += L". ";
            out += systemText;
        }
    }
}

std::wstring FormatErrorCodes(CErrMsgBuilderBase& builder, std::uint32_t systemCode, std::uint32_t moduleCode,
                              std::uint32_t secondModuleCode)
{
    // Unlike BuildErrorMessage, every code is hex and the system text skips the builder's proxy
    // hint. System 12029 with module 14110 gives "(2efd,371e) A connection with the server could
    // not be established. HTTP connection failed".
    std::wstring out = L"(" + Hex(systemCode) + L"," + Hex(moduleCode);
    if (secondModuleCode != 0)
        out += L"," + Hex(secondModuleCode);
    out += L")";
    if (systemCode != 0) {
        out += L" ";
        out += IsMapiFailure(moduleCode, secondModuleCode) ? FormatMapiMessage(systemCode)
                                                           : FormatSystemMessage(systemCode);
    }
    std::wstring text;
    if (moduleCode != 0 && builder.GetErrorText(moduleCode, text))
        out += L". " + text;
    text.clear();
    // An equal second code is skipped so the same sentence is not appended twice.
    if (secondModuleCode != 0 && secondModuleCode != moduleCode && builder.GetErrorText(secondModuleCode, text))
        out += L". " + text;
    return out;
}

std::wstring FormatErrorCodes(std::uint32_t systemCode, std::uint32_t moduleCode, std::uint32_t secondModuleCode)
{
    apperr::CErrMsgBuilder builder;
    return FormatErrorCodes(builder, systemCode, moduleCode, secondModuleCode);
}

std::wstring FormatResult(TResult result)
{
    // The second module code is always 0 here, so the list holds two codes.
    return FormatErrorCodes(GetSystemCode(result), GetModuleCode(result), 0);
}

std::wstring FormatSystemError(std::uint32_t systemCode)
{
    // Zero is treated as no failure and gives empty, not the table's text for 0.
    if (systemCode == 0)
        return {};
    return L"(" + Hex(systemCode) + L") " + FormatSystemMessage(systemCode);
}

} // namespace tarvell::errhlp
