#include "download/http/http_query.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "core/util/text_utils.h"
#include "platform/http/layer_text.h"
#include "platform/http/response_head.h"

namespace tarvell::http {

namespace layer = tarvell::platform::http;
namespace detail = tarvell::platform::http::detail;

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

// Hands every value of a response header to take, in order; 0 when there
// is none.
template <typename Take>
std::uint32_t ForEachValue(HINTERNET request, std::uint32_t queryId, Take&& take)
{
    std::uint32_t index = 0;
    for (;;) {
        std::wstring value;
        const std::uint32_t before = index;
        const std::uint32_t error = QueryText(request, queryId, &index, value);
        if (error != 0)
            return error == layer::kErrHeaderNotFound ? 0 : error;
        take(value);
        if (index == before)
            ++index; // never loop on a layer that does not advance the index
    }
}

constexpr const char* kContentLength = "Content-Length";
constexpr const char* kTransferEncoding = "Transfer-Encoding";

// The length a head with these headers names; 12150 when it names none, 13
// when it cannot be told (values that differ, or one that is no number).
std::uint32_t LengthOf(const detail::TResponse& head, std::int64_t& length)
{
    std::int64_t value = 0;
    switch (detail::CheckContentLength(head, &value)) {
    case detail::EBodyLength::None: return layer::kErrHeaderNotFound;
    case detail::EBodyLength::Invalid: return 13;
    case detail::EBodyLength::Valid: break;
    }
    length = value;
    return 0;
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
    // The length is read by the layer's own rule, so the length reported is
    // the one the layer ends the body by.
    detail::TResponse head;
    for (const auto& [queryId, name] : {std::pair{layer::kQueryContentLength, kContentLength},
                                        std::pair{layer::kQueryTransferEncoding, kTransferEncoding}}) {
        const std::uint32_t error = ForEachValue(request, queryId, [&, name = name](const std::wstring& value) {
            head.headers.emplace_back(name, tarvell::util::WideToUtf8(value));
        });
        if (error != 0)
            return error;
    }
    return LengthOf(head, length);
}

std::uint32_t ReadContentLength(const tarvell::web::CBaseWebHeaders& headers, std::int64_t& length)
{
    detail::TResponse head;
    const std::int32_t count = headers.GetCount();
    std::wstring name;
    std::wstring value;
    for (std::int32_t i = 0; i < count; ++i) {
        if (headers.GetAt(i, name, value) != 0)
            continue;
        const std::string text = tarvell::util::WideToUtf8(name);
        if (detail::EqualsNoCase(text, kContentLength) || detail::EqualsNoCase(text, kTransferEncoding))
            head.headers.emplace_back(text, tarvell::util::WideToUtf8(value));
    }
    return LengthOf(head, length);
}

std::uint32_t QueryResponseCookies(HINTERNET request, std::wstring& text)
{
    text.clear();
    return ForEachValue(request, layer::kQuerySetCookie, [&](const std::wstring& value) {
        text += value;
        text += L"\r\n";
    });
}

} // namespace tarvell::http
