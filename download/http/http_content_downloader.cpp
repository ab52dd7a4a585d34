#include "download/http/http_content_downloader.h"

#include <cwctype>

#include "core/util/text_utils.h"
#include "download/http/http_downloader.h"
#include "download/http/http_query.h"
#include "download/http/url_helpers.h"

namespace tarvell::http {

namespace {

// The answer is not what was asked for (WinHTTP's invalid server response).
constexpr std::uint32_t kErrInvalidServerResponse = 12152;

bool ParseNumber(const std::wstring& text, std::size_t& pos, std::int64_t& value)
{
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (text[pos] - L'0');
        ++pos;
    }
    return pos > start;
}

void SkipBlanks(const std::wstring& text, std::size_t& pos)
{
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t'))
        ++pos;
}

// Past "bytes" and the blanks after it, at the start of a Content-Range.
bool SkipUnit(const std::wstring& value, std::size_t& pos)
{
    SkipBlanks(value, pos);
    if (value.size() - pos < 6 || tarvell::util::CompareNoCase(value.substr(pos, 5), L"bytes") != 0)
        return false;
    pos += 5;
    if (pos >= value.size() || (value[pos] != L' ' && value[pos] != L'\t'))
        return false;
    SkipBlanks(value, pos);
    return true;
}

// The first value of a response header, whatever the case of its name.
bool FindHeader(const tarvell::web::CBaseWebHeaders& headers, const wchar_t* name, std::wstring& value)
{
    const std::int32_t count = headers.GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        std::wstring n;
        if (headers.GetAt(i, n, value) == 0 && tarvell::util::CompareNoCase(n, name) == 0)
            return true;
    }
    return false;
}

} // namespace

bool ParseContentRange(const std::wstring& value, std::int64_t& first, std::int64_t& last, std::int64_t& size)
{
    std::size_t pos = 0;
    if (!SkipUnit(value, pos))
        return false;
    std::int64_t a = 0, b = 0, s = -1;
    if (!ParseNumber(value, pos, a) || pos >= value.size() || value[pos] != L'-')
        return false;
    ++pos;
    if (!ParseNumber(value, pos, b) || b < a || pos >= value.size() || value[pos] != L'/')
        return false;
    ++pos;
    if (pos < value.size() && value[pos] == L'*') {
        ++pos;
    } else if (!ParseNumber(value, pos, s) || b >= s) {
        return false;
    }
    SkipBlanks(value, pos);
    if (pos != value.size())
        return false;
    first = a;
    last = b;
    size = s;
    return true;
}

bool ParseUnsatisfiedRange(const std::wstring& value, std::int64_t& size)
{
    std::size_t pos = 0;
    if (!SkipUnit(value, pos))
        return false;
    if (value.compare(pos, 2, L"*/") != 0)
        return false;
    pos += 2;
    std::int64_t s = 0;
    if (!ParseNumber(value, pos, s))
        return false;
    SkipBlanks(value, pos);
    if (pos != value.size())
        return false;
    size = s;
    return true;
}

CHttpContentDownloader::~CHttpContentDownloader()
{
    Shutdown();
}

void CHttpContentDownloader::GetUrlPath(std::wstring& path) const
{
    const tarvell::web::TWebAddress a = m_address.Get();
    path = a.path + a.extra;
}

void CHttpContentDownloader::GetScheme(std::wstring& scheme) const
{
    scheme = m_address.Get().scheme;
}

void CHttpContentDownloader::GetHost(std::wstring& host) const
{
    host = m_address.Get().host;
}

std::int32_t CHttpContentDownloader::GetPort() const
{
    return m_address.Get().port;
}

void CHttpContentDownloader::GetUrl(std::wstring& url) const
{
    url = m_url.Get();
}

std::int64_t CHttpContentDownloader::GetTotalBytes() const
{
    return GetTotalBytesHeld();
}

TResult CHttpContentDownloader::SetUrl(TResult& result, const std::wstring& url)
{
    m_address.Set(tarvell::web::TWebAddress());
    std::wstring trimmed = url;
    tarvell::util::TrimString(trimmed);
    m_url.Set(trimmed);
    tarvell::web::TWebAddress a;
    if (const std::uint32_t code = CrackUrl(trimmed, a.scheme, a.host, a.path, a.extra, a.port); code != 0)
        return result = MakeResult(kModContentBadUrl, code);
    m_address.Set(a);
    return result = 0;
}

void CHttpContentDownloader::BoundSectionBody(tarvell::web::CBaseWebDownloader& downloader, std::uint64_t limit)
{
    auto* http = dynamic_cast<CHttpDownloader*>(&downloader);
    if (http == nullptr)
        return;
    http->SetBodyBufferLimit(limit);
    http->SetBodyHighWater(limit / 2, [this] { WakeStep(); });
}

CHttpContentDownloader::TSectionAnswer CHttpContentDownloader::CheckSectionAnswer(
    tarvell::web::local::_TWebContentDownloadObject& row, bool singleSection,
    tarvell::web::CBaseWebDownloader& downloader, TSectionCheck& check)
{
    tarvell::web::CBaseWebHeaders* headers = downloader.GetResponseHeaders();
    // Without response headers no answer came (or it is still coming).
    if (headers == nullptr || headers->GetCount() == 0)
        return TSectionAnswer::kPending;
    check.error = MakeResult(0, kErrInvalidServerResponse);
    const std::int32_t status = downloader.GetStatusCode();
    const std::int64_t known = check.fileSize;
    std::wstring value;
    if (status == 206) {
        std::int64_t first = 0, last = 0, size = 0;
        if (!FindHeader(*headers, L"Content-Range", value) || !ParseContentRange(value, first, last, size))
            return TSectionAnswer::kRefused;
        if (first != row.firstByte || (row.HasClosedRange() && last > row.lastByte))
            return TSectionAnswer::kRefused;
        if (size >= 0) {
            // Another size means another file, whether it was given or
            // named by an earlier answer.
            if (known >= 0 && size != known)
                return TSectionAnswer::kRefused;
            check.fileSize = size;
            // The file's end is known now: an answer that stops short of it
            // leaves the section unfinished.
            if (!row.HasClosedRange())
                row.lastByte = size - 1;
        }
        // Whatever a server sends past the range it named is not read.
        check.lastByte = last;
        if (auto* http = dynamic_cast<CHttpDownloader*>(&downloader))
            http->EndBodyAt(static_cast<std::uint64_t>(last - first + 1));
        return TSectionAnswer::kAccepted;
    }
    if (status == 200) {
        // The whole body: usable only where the section is the whole file.
        if (!singleSection || row.firstByte != 0)
            return TSectionAnswer::kRefused;
        // The length by the rule the body is read by: a list of equal
        // values is one length, and a coded body has none.
        std::int64_t length = 0;
        if (known >= 0) {
            const std::uint32_t read = ReadContentLength(*headers, length);
            if (read == 0 ? length != known : read != tarvell::platform::http::kErrHeaderNotFound)
                return TSectionAnswer::kRefused;
        }
        return TSectionAnswer::kAccepted;
    }
    if (status == 416 && !row.HasClosedRange()) {
        // Nothing from the section's first byte on: the file ends there,
        // unless the answer or an earlier one says it ends elsewhere.
        std::int64_t size = row.firstByte;
        if (FindHeader(*headers, L"Content-Range", value) && !ParseUnsatisfiedRange(value, size))
            return TSectionAnswer::kRefused;
        if (size != row.firstByte || (known >= 0 && size != known))
            return TSectionAnswer::kRefused;
        check.fileSize = size;
        return TSectionAnswer::kEnd;
    }
    if (status >= 500 && status <= 599)
        return TSectionAnswer::kRetry;
    return TSectionAnswer::kRefused;
}

} // namespace tarvell::http
