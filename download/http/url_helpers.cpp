#include "download/http/url_helpers.h"

#include <cstdlib>
#include <cwctype>
#include <vector>

#include "core/util/text_utils.h"
#include "platform/http/system_proxy.h"

namespace tarvell::http {

namespace {

void TrimWide(std::wstring& s)
{
    tarvell::util::TrimString(s);
}

// Each character goes through towlower, so characters beyond ASCII follow the current C locale.
std::wstring LowerAscii(const std::wstring& s)
{
    std::wstring r(s);
    for (auto& ch : r)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return r;
}

// compare clamps its count to the string's length, so a string shorter than the prefix fails the
// compare or the size check.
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

// Accepts one to five ASCII digits worth at most 65535 and writes port only on success: "123456"
// fails on length, "70000" on range, "8a" on the digit test, and "0" gives port 0.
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
    // The two slashes must follow the colon directly, so "http:/a" gives 12005; this check also
    // keeps colon + 3 inside the string.
    if (url.compare(colon + 1, 2, L"//") != 0)
        return kErrInvalidUrl;

    const std::size_t authStart = colon + 3;
    std::size_t authEnd = url.find_first_of(L"/?#", authStart);
    if (authEnd == std::wstring::npos)
        authEnd = url.size();
    std::wstring authority = url.substr(authStart, authEnd - authStart);
    // User info ends at the last '@', so "u@v@host" leaves "host".
    const std::size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos)
        authority.erase(0, at + 1);

    std::wstring h;
    std::int32_t p = defaultPort;
    std::wstring portText;
    bool hasPort = false;
    // A bracketed host keeps its brackets, and colons inside them are not taken as the port's.
    if (!authority.empty() && authority[0] == L'[') {
        const std::size_t close = authority.find(L']');
        if (close == std::wstring::npos)
            return kErrInvalidUrl;
        h = authority.substr(0, close + 1);
        // Text after ']' must start with ':', so "[::1]x" is rejected.
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != L':')
                return kErrInvalidUrl;
            portText = authority.substr(close + 2);
            hasPort = true;
        }
    } else {
        // Without brackets the first colon starts the port, so "a:1:2" gives port text "1:2",
        // which ParsePort rejects.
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
    // The separators are tried in this order over the whole text, so "ftp:/x" loses "ftp:/" and
    // "mailto:x" loses "mailto:".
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

// A header is held in name and value until the next line that is not a continuation, then added,
// so "A: 1\n  2\nB: 3" gives ("A", "12") and ("B", "3"). A line without a colon adds any held
// header and is then dropped.
void ParseRawHeaders(const std::wstring& raw, tarvell::web::CBaseWebHeaders* target)
{
    if (raw.empty() || target == nullptr)
        return;
    bool pending = false;
    std::wstring name;
    std::wstring value;
    std::size_t pos = 0;
    // The <= bound reads a last line that has no '\n' after it; after a final '\n' the extra pass
    // only sees an empty line.
    while (pos <= raw.size()) {
        std::size_t nl = raw.find(L'\n', pos);
        if (nl == std::wstring::npos)
            nl = raw.size();
        std::wstring line = raw.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty())
            continue;
        // A continuation with no held header is dropped.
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
    // The last held header has no following line to add it, so it is added here.
    if (pending)
        target->Add(name, value);
}

// Trace: {"a=1; Path=/; HttpOnly", "a=1; b=2"} drops "Path=/" as an attribute and "HttpOnly" for
// having no '=', keeps one "a=1" and gives "a=1; b=2".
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
            // Empty pieces and pieces with an empty name such as "=x" are skipped.
            if (piece.empty() || eq == 0)
                continue;
            std::wstring name = piece.substr(0, eq);
            TrimWide(name);
            const std::wstring lower = LowerAscii(name);
            bool attribute = false;
            for (const wchar_t* a : kAttributes)
                attribute = attribute || lower == a;
            // Any piece without '=' is dropped too, whether it names an attribute or not.
            if (attribute || eq == std::wstring::npos)
                continue;
            // Repeats are compared on the whole trimmed piece, so "a=1" and "a=2" are both kept.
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

// Only the listed codes count as fatal; every other code, 0 included, returns false.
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

// wcstol reads the digits after the first colon and stops at the first non-digit, so "p:8080/"
// gives 8080, "p:" and "p:x" give 0, and "p" keeps 80.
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

namespace env = tarvell::platform::http;

// The first usable proxy variable, in the order the request layer reads
// them, split as the layer splits it. A value that cannot be used is passed
// over: the layer chooses per address, so it sends direct only the
// addresses that value would have served. False when none is usable.
bool ReadEnvironmentProxy(tarvell::web::TNetProxy& proxy)
{
    for (const env::TProxyVariable& variable : env::ReadProxyVariables()) {
        if (variable.use == env::EProxyVariableUse::Bypass || variable.value.empty())
            continue;
        const env::TProxyValue value = env::SplitProxyValue(variable.value);
        if (!value.usable) {
            env::ReportUnusableProxy(variable.name, variable.value);
            continue;
        }
        // Reset runs only after a usable value is found, so when none is found the record stays as
        // the caller left it.
        proxy.Reset();
        proxy.type = 1;
        const std::wstring text = FromNarrow(value.hostPort);
        // Trace: "[::1]:3128" passes "x:3128" to ReadProxyText for port 3128, then host becomes
        // "[::1]"; "[::1]" alone passes "x" and keeps port 80.
        if (text[0] == L'[') {
            // An IPv6 literal keeps its brackets; its colons are not the port's.
            const std::size_t close = text.find(L']');
            ReadProxyText(L"x" + text.substr(close + 1), proxy);
            proxy.host = ToNarrow(text.substr(0, close + 1));
        } else {
            ReadProxyText(text, proxy);
        }
        proxy.user = FromNarrow(value.user);
        proxy.password = FromNarrow(value.password);
        return true;
    }
    return false;
}

} // namespace

// result is always 0; whether a proxy was found shows only in the record.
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

// The first non-empty bypass variable wins; an empty string means none is set.
std::wstring GetSystemProxyBypass()
{
    for (const env::TProxyVariable& variable : env::ReadProxyVariables()) {
        if (variable.use == env::EProxyVariableUse::Bypass && !variable.value.empty())
            return FromNarrow(variable.value);
    }
    return std::wstring();
}

} // namespace tarvell::http
