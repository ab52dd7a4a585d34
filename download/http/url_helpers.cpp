#include "download/http/url_helpers.h"

#include <cstdlib>
#include <cwctype>
#include <vector>

#include "core/util/text_utils.h"

namespace tarvell::http {

namespace {

void TrimWide(std::wstring& s)
{
    tarvell::util::TrimString(s);
}

std::wstring LowerAscii(const std::wstring& s)
{
    std::wstring r(s);
    for (auto& ch : r)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return r;
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix)
{
    return s.compare(0, std::wcslen(prefix), prefix) == 0 && s.size() >= std::wcslen(prefix);
}

std::string ToNarrow(const std::wstring& s)
{
    return tarvell::util::WideToMultiByte(s);
}

std::wstring FromNarrow(const std::string& s)
{
    return tarvell::util::Utf8ToWide(s);
}

std::wstring PercentDecode(const std::wstring& s)
{
    std::string bytes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'%' && i + 2 < s.size() && std::iswxdigit(static_cast<wint_t>(s[i + 1])) &&
            std::iswxdigit(static_cast<wint_t>(s[i + 2]))) {
            bytes += static_cast<char>(std::wcstol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            bytes += ToNarrow(std::wstring(1, s[i]));
        }
    }
    return FromNarrow(bytes);
}

bool ParsePort(const std::wstring& text, std::int32_t& port)
{
    if (text.empty() || text.size() > 5)
        return false;
    std::int32_t v = 0;
    for (wchar_t ch : text) {
        if (ch < L'0' || ch > L'9')
            return false;
        v = v * 10 + (ch - L'0');
    }
    if (v > 65535)
        return false;
    port = v;
    return true;
}

} // namespace

std::uint32_t CrackUrl(const std::wstring& url, std::wstring& scheme, std::wstring& host,
                       std::wstring& path, std::wstring& extra, std::int32_t& port)
{
    const std::size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon == 0)
        return kErrUnrecognizedScheme;
    const std::wstring sch = LowerAscii(url.substr(0, colon));
    std::int32_t defaultPort = 0;
    if (sch == L"http")
        defaultPort = 80;
    else if (sch == L"https")
        defaultPort = 443;
    else
        return kErrUnrecognizedScheme;
    if (url.compare(colon + 1, 2, L"//") != 0)
        return kErrInvalidUrl;

    const std::size_t authStart = colon + 3;
    std::size_t authEnd = url.find_first_of(L"/?#", authStart);
    if (authEnd == std::wstring::npos)
        authEnd = url.size();
    std::wstring authority = url.substr(authStart, authEnd - authStart);
    const std::size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos)
        authority.erase(0, at + 1);

    std::wstring h;
    std::int32_t p = defaultPort;
    std::wstring portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == L'[') {
        const std::size_t close = authority.find(L']');
        if (close == std::wstring::npos)
            return kErrInvalidUrl;
        h = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != L':')
                return kErrInvalidUrl;
            portText = authority.substr(close + 2);
            hasPort = true;
        }
    } else {
        const std::size_t pc = authority.find(L':');
        h = authority.substr(0, pc);
        if (pc != std::wstring::npos) {
            portText = authority.substr(pc + 1);
            hasPort = true;
        }
    }
    // "host:" names no port and keeps the default.
    if (hasPort && !portText.empty() && !ParsePort(portText, p))
        return kErrInvalidUrl;

    std::wstring rest = url.substr(authEnd);
    const std::size_t extraStart = rest.find_first_of(L"?#");
    scheme = sch;
    host = LowerAscii(h);
    path = rest.substr(0, extraStart);
    extra = extraStart == std::wstring::npos ? std::wstring() : rest.substr(extraStart);
    port = p;
    return 0;
}

void NormalizeUrl(std::wstring& url)
{
    TrimWide(url);
    if (StartsWith(url, L"http://"))
        return;
    static const struct {
        const wchar_t* start;
        const wchar_t* prefix;
    } kStarts[] = {
        {L"ttp://", L"h"}, {L"tp://", L"ht"}, {L"p://", L"htt"},
        {L"://", L"http"}, {L"//", L"http:"}, {L"/", L"http:/"},
    };
    for (const auto& s : kStarts) {
        if (StartsWith(url, s.start)) {
            url.insert(0, s.prefix);
            return;
        }
    }
    static const wchar_t* kSeparators[] = {L"://", L":/", L":", L"//"};
    for (const wchar_t* sep : kSeparators) {
        const std::size_t pos = url.find(sep);
        if (pos != std::wstring::npos) {
            url.replace(0, pos + std::wcslen(sep), L"http://");
            return;
        }
    }
    url.insert(0, L"http://");
}

void ParseRawHeaders(const std::wstring& raw, tarvell::web::CBaseWebHeaders* target)
{
    if (raw.empty() || target == nullptr)
        return;
    bool pending = false;
    std::wstring name;
    std::wstring value;
    std::size_t pos = 0;
    while (pos <= raw.size()) {
        std::size_t nl = raw.find(L'\n', pos);
        if (nl == std::wstring::npos)
            nl = raw.size();
        std::wstring line = raw.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty())
            continue;
        if (std::iswspace(static_cast<wint_t>(line[0]))) {
            if (pending) {
                TrimWide(line);
                value += line;
            }
            continue;
        }
        if (pending) {
            target->Add(name, value);
            pending = false;
        }
        const std::size_t c = line.find(L':');
        if (c != std::wstring::npos) {
            name = line.substr(0, c);
            value = line.substr(c + 1);
            TrimWide(name);
            TrimWide(value);
            pending = true;
        }
    }
    if (pending)
        target->Add(name, value);
}

std::wstring JoinCookieValues(const std::vector<std::wstring>& values)
{
    // Attributes a Set-Cookie value may carry; they never go back to a server.
    static const wchar_t* const kAttributes[] = {L"expires", L"max-age", L"domain", L"path",
                                                 L"secure", L"httponly", L"samesite",
                                                 L"partitioned", L"version", L"comment"};
    std::vector<std::wstring> pairs;
    for (const auto& value : values) {
        std::vector<std::wstring> pieces;
        tarvell::util::SplitString(value, L";", pieces);
        for (auto& piece : pieces) {
            TrimWide(piece);
            const std::size_t eq = piece.find(L'=');
            if (piece.empty() || eq == 0)
                continue;
            std::wstring name = piece.substr(0, eq);
            TrimWide(name);
            const std::wstring lower = LowerAscii(name);
            bool attribute = false;
            for (const wchar_t* a : kAttributes)
                attribute = attribute || lower == a;
            if (attribute || eq == std::wstring::npos)
                continue;
            bool seen = false;
            for (const auto& p : pairs)
                seen = seen || p == piece;
            if (!seen)
                pairs.push_back(piece);
        }
    }
    std::wstring joined;
    for (const auto& p : pairs) {
        if (!joined.empty())
            joined += L"; ";
        joined += p;
    }
    return joined;
}

bool IsFatalNetError(std::uint32_t code)
{
    switch (code) {
    case 6:
    case 8:
    case 12004:
    case 12005:
    case 12007:
    case 12008:
    case 12012:
    case 12013:
    case 12014:
    case 12015:
    case 12018:
    case 12154:
    case 12165:
    case 12166:
    case 12172:
    case 12175:
        return true;
    default:
        return false;
    }
}

void ReadProxyText(const std::wstring& text, tarvell::web::TNetProxy& proxy)
{
    std::wstring host = text;
    std::int32_t port = 80;
    const std::size_t c = text.find(L':');
    if (!text.empty() && c != std::wstring::npos) {
        host = text.substr(0, c);
        port = static_cast<std::int32_t>(std::wcstol(text.c_str() + c + 1, nullptr, 10));
    }
    proxy.host = ToNarrow(host);
    proxy.port = port;
}

namespace {

std::wstring GetEnvText(const char* name)
{
    const char* v = std::getenv(name);
    return v == nullptr ? std::wstring() : FromNarrow(v);
}

// A port after the host, when there is one, is a number in 1 to 65535.
bool HasUsablePort(const std::wstring& hostAndPort)
{
    std::size_t from = 0;
    if (!hostAndPort.empty() && hostAndPort[0] == L'[')
        from = hostAndPort.find(L']');
    if (from == std::wstring::npos)
        return false;
    const std::size_t colon = hostAndPort.find(L':', from);
    if (colon == std::wstring::npos)
        return true;
    const std::wstring port = hostAndPort.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    const long value = std::wcstol(port.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}

// Reads "[scheme://][user[:password]@]host[:port][/]" as the environment
// gives a proxy. Returns false when the text names no proxy.
bool ReadEnvironmentProxy(tarvell::web::TNetProxy& proxy)
{
    std::wstring text;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        text = GetEnvText(name);
        TrimWide(text);
        if (!text.empty())
            break;
    }
    if (text.empty())
        return false;
    const std::size_t sep = text.find(L"://");
    if (sep != std::wstring::npos)
        text.erase(0, sep + 3);
    const std::size_t slash = text.find(L'/');
    if (slash != std::wstring::npos)
        text.erase(slash);
    std::wstring user;
    std::wstring password;
    const std::size_t at = text.rfind(L'@');
    if (at != std::wstring::npos) {
        const std::wstring info = text.substr(0, at);
        text.erase(0, at + 1);
        const std::size_t c = info.find(L':');
        user = PercentDecode(info.substr(0, c));
        if (c != std::wstring::npos)
            password = PercentDecode(info.substr(c + 1));
    }
    if (text.empty() || !HasUsablePort(text))
        return false;
    proxy.Reset();
    proxy.type = 1;
    if (text[0] == L'[') {
        // An IPv6 literal keeps its brackets; its colons are not the port's.
        const std::size_t close = text.find(L']');
        const std::wstring host = text.substr(0, close == std::wstring::npos ? text.size() : close + 1);
        std::wstring rest = close == std::wstring::npos ? std::wstring() : text.substr(close + 1);
        ReadProxyText(L"x" + rest, proxy);
        proxy.host = ToNarrow(host);
    } else {
        ReadProxyText(text, proxy);
    }
    proxy.user = user;
    proxy.password = password;
    return true;
}

} // namespace

void GetDefaultProxy(TResult& result, tarvell::web::TNetProxy& proxy)
{
    result = 0;
    ReadEnvironmentProxy(proxy);
}

void GetLocalProxy(TResult& result, tarvell::web::TNetProxy& proxy)
{
    result = 0;
    ReadEnvironmentProxy(proxy);
}

std::wstring GetSystemProxyBypass()
{
    std::wstring v = GetEnvText("no_proxy");
    if (v.empty())
        v = GetEnvText("NO_PROXY");
    TrimWide(v);
    return v;
}

} // namespace tarvell::http
