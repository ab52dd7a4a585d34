#include "platform/http/request_headers.h"

#include <algorithm>

#include "platform/http/http_api.h"
#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

bool ParseHeaderText(std::wstring_view text, std::vector<THeaderLine>& out)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(L"\r\n", pos);
        std::wstring_view line = text.substr(pos, end == std::wstring_view::npos ? std::wstring_view::npos : end - pos);
        pos = end == std::wstring_view::npos ? text.size() : end + 2;
        if (line.empty())
            continue;
        const std::size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos)
            return false;
        std::wstring_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == L' ' || name.back() == L'\t'))
            name.remove_suffix(1);
        THeaderLine parsed;
        if (!MakeHeaderLine(name, line.substr(colon + 1), parsed))
            return false;
        out.push_back(std::move(parsed));
    }
    return true;
}

bool MakeHeaderLine(std::wstring_view name, std::wstring_view value, THeaderLine& out)
{
    if (!IsToken(name) || HoldsLineEnd(value))
        return false;
    const std::string v = ToUtf8(value);
    out = {ToUtf8(name), std::string(TrimView(v))};
    return true;
}

std::uint32_t ApplyHeaders(TRequestHeaders& target, const std::vector<THeaderLine>& lines, std::uint32_t modifiers)
{
    TRequestHeaders result = target;
    THeaders& headers = result.list;
    for (const auto& line : lines) {
        auto it = std::find_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return EqualsNoCase(h.first, line.name); });
        const bool exists = it != headers.end();
        const bool layerHeader = EqualsNoCase(line.name, "User-Agent") || EqualsNoCase(line.name, "Accept");
        if (modifiers & kAddHeaderAddIfNew) {
            if (exists)
                return kErrHeaderAlreadyExists;
            headers.emplace_back(line.name, line.value);
        } else if (modifiers & kAddHeaderReplace) {
            if (exists) {
                if (line.value.empty())
                    headers.erase(it);
                else
                    it->second = line.value;
            } else if (line.value.empty() && layerHeader) {
                (EqualsNoCase(line.name, "Accept") ? result.dropAccept : result.dropUserAgent) = true;
            } else if (modifiers & kAddHeaderAdd) {
                if (!line.value.empty())
                    headers.emplace_back(line.name, line.value);
            } else {
                return kErrHeaderNotFound;
            }
        } else if (modifiers & (kAddHeaderCoalesceWithComma | kAddHeaderCoalesceWithSemicolon)) {
            if (exists)
                it->second += ((modifiers & kAddHeaderCoalesceWithComma) ? ", " : "; ") + line.value;
            else
                headers.emplace_back(line.name, line.value);
        } else {
            headers.emplace_back(line.name, line.value);
        }
    }
    target = std::move(result);
    return 0;
}

} // namespace tarvell::platform::http::detail
