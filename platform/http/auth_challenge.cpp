/*
 * Reads the login schemes named in challenge headers and converts scheme bits to curl's, both
 * through the one kSchemes table. OfferedSchemes walks each header value comma by comma and asks
 * SchemeAt for the scheme named at the start of each piece. It collects every scheme found and the
 * first one. CurlSchemes maps the collected bits back through the same table.
 */
#include "platform/http/auth_challenge.h"

#include <curl/curl.h>

#include "platform/http/http_api.h"
#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

namespace {

struct TScheme {
    std::string_view name;
    std::uint32_t bit;
    long curlBit;
    bool byStart;  // the name only starts the word
};

// Passport has curlBit 0, so CurlSchemes adds nothing for it.
constexpr TScheme kSchemes[] = {
    {"Negotiate", kAuthSchemeNegotiate, CURLAUTH_NEGOTIATE, false},
    {"NTLM", kAuthSchemeNtlm, CURLAUTH_NTLM, false},
    {"Digest", kAuthSchemeDigest, CURLAUTH_DIGEST, false},
    {"Basic", kAuthSchemeBasic, CURLAUTH_BASIC, false},
    {"Passport", kAuthSchemePassport, 0, true},
};

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The scheme whose name starts the text; 0 when none.
std::uint32_t SchemeAt(std::string_view text)
{
    for (const TScheme& s : kSchemes) {
        if (!StartsWithNoCase(text, s.name))
            continue;
        // "Basic realm=x" and "Basic," match Basic but "Basicx" does not; "Passport1.4" matches
        // because Passport is known by its start.
        if (s.byStart || text.size() == s.name.size() || text[s.name.size()] == ',' || Blank(text[s.name.size()]))
            return s.bit;
    }
    return 0;
}

} // namespace

TOfferedSchemes OfferedSchemes(const TResponse& head, std::string_view header)
{
    TOfferedSchemes offered;
    head.ForEachValue(header, [&](const std::string& value) {
        std::string_view rest = value;
        for (;;) {
            const std::uint32_t scheme = SchemeAt(rest);
            // Pieces that are parameters, such as realm="a", give 0, which changes neither field.
            offered.all |= scheme;
            // first keeps the earliest scheme across all header lines in their order; a 0 result
            // never takes its place.
            if (offered.first == 0)
                offered.first = scheme;
            const std::size_t comma = rest.find(',');
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
            // Blanks after a comma are skipped so that "NTLM, Basic" finds Basic at the start of
            // the next piece.
            while (!rest.empty() && Blank(rest.front()))
                rest.remove_prefix(1);
        }
    });
    return offered;
}

long CurlSchemes(std::uint32_t schemes)
{
    long bits = 0;
    for (const TScheme& s : kSchemes) {
        if ((schemes & s.bit) != 0)
            bits |= s.curlBit;
    }
    return bits;
}

} // namespace tarvell::platform::http::detail
