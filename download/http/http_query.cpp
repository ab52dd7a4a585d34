#include "download/http/http_query.h"

#include <cerrno>
#include <cwchar>
#include <vector>

#include "core/util/text_utils.h"

namespace tarvell::http {

namespace layer = tarvell::platform::http;

namespace {

// One query with the 2048-byte buffer and, on 122, one retry of the size the
// layer asked for. index may be null.
std::uint32_t QueryText(HINTERNET request, std::uint32_t queryId, std::uint32_t* index, std::wstring& text)
{
    std::vector<wchar_t> buffer(2048 / sizeof(wchar_t), L'\0');
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size() * sizeof(wchar_t));
    if (layer::QueryHeaders(request, queryId, nullptr, buffer.data(), &length, index)) {
        text.assign(buffer.data(), std::wcslen(buffer.data()));
        return 0;
    }
    std::uint32_t error = layer::GetLastError();
    if (error != layer::kErrInsufficientBuffer)
        return error;
    buffer.assign(length / sizeof(wchar_t) + 1, L'\0');
    length = static_cast<std::uint32_t>(buffer.size() * sizeof(wchar_t));
    if (layer::QueryHeaders(request, queryId, nullptr, buffer.data(), &length, index)) {
        buffer.back() = L'\0';
        text.assign(buffer.data(), std::wcslen(buffer.data()));
        return 0;
    }
    return layer::GetLastError();
}

// True when a Transfer-Encoding header names chunked among its codings.
bool IsChunked(HINTERNET request)
{
    std::uint32_t index = 0;
    for (;;) {
        std::wstring value;
        const std::uint32_t before = index;
        if (QueryText(request, layer::kQueryTransferEncoding, &index, value) != 0)
            return false;
        std::vector<std::wstring> codings;
        tarvell::util::SplitString(value, L",", codings);
        for (auto& coding : codings) {
            tarvell::util::TrimString(coding);
            if (tarvell::util::CompareNoCase(coding, L"chunked") == 0)
                return true;
        }
        if (index == before)
            ++index; // never loop on a layer that does not advance the index
    }
}

} // namespace

std::uint32_t QueryHeaderText(HINTERNET request, std::uint32_t queryId, std::wstring& text)
{
    return QueryText(request, queryId, nullptr, text);
}

std::uint32_t QueryContentLength(HINTERNET request, std::int64_t& length)
{
    if (request == nullptr)
        return layer::kErrInvalidParameter;
    std::wstring text;
    const std::uint32_t error = QueryHeaderText(request, layer::kQueryContentLength, text);
    if (error != 0)
        return error;
    if (IsChunked(request))
        return layer::kErrHeaderNotFound;
    tarvell::util::TrimString(text);
    // A header that is not a plain decimal number would otherwise read as 0
    // and make a body look complete.
    if (text.empty())
        return 13;
    for (wchar_t ch : text) {
        if (ch < L'0' || ch > L'9')
            return 13;
    }
    errno = 0;
    const long long v = std::wcstoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return 13;
    length = v;
    return 0;
}

std::uint32_t QueryResponseCookies(HINTERNET request, std::wstring& text)
{
    text.clear();
    std::uint32_t index = 0;
    for (;;) {
        std::wstring value;
        const std::uint32_t before = index;
        const std::uint32_t error = QueryText(request, layer::kQuerySetCookie, &index, value);
        if (error != 0)
            return error == layer::kErrHeaderNotFound ? 0 : error;
        text += value;
        text += L"\r\n";
        if (index == before)
            ++index; // never loop on a layer that does not advance the index
    }
}

} // namespace tarvell::http
