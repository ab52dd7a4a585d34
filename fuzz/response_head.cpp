// The response-head parser and the body-length check on any bytes, fed line
// by line as curl hands a head over.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/http/layer_text.h"
#include "platform/http/response_head.h"

using namespace tarvell::platform::http::detail;

namespace {

// A separate reading of a Content-Length value list: digits only, every item
// the same, below 2^63.
bool ReferenceLength(std::string_view value, std::int64_t& length, bool& seen)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = value.find(',', pos);
        std::string_view item = value.substr(pos, comma == std::string_view::npos ? value.size() - pos : comma - pos);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r' || item.back() == '\n'))
            item.remove_suffix(1);
        if (item.empty())
            return false;
        // Leading zeros are digits like any other, but add nothing.
        while (item.size() > 1 && item.front() == '0')
            item.remove_prefix(1);
        if (item.size() > 19)
            return false;
        std::uint64_t n = 0;
        for (char c : item) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + std::uint64_t(c - '0');
        }
        if (n > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        if (seen && std::int64_t(n) != length)
            return false;
        length = std::int64_t(n);
        seen = true;
        if (comma == std::string_view::npos)
            return true;
        pos = comma + 1;
    }
}

// Header steps (one name compared) the lookup checks of a head may take. Find
// and FindInTurn scan the headers, so asking for every name of a head with
// thousands of names would be quadratic; small heads are checked in full.
std::size_t LookupBudget(std::size_t headers) { return 16 * headers + (1 << 16); }

// A head as it stands when it ends (or the input does). Linear in its size,
// so a head near kMaxHeadBytes stays far below the unit time-out.
void CheckHead(const TResponse& head)
{
    FUZZ_CHECK(head.raw.size() <= kMaxHeadBytes + 2);
    // A fold is joined to its header line: no line of the raw head starts
    // with a blank that a reader could trim away.
    FUZZ_CHECK(head.raw.find("\n ") == std::string::npos && head.raw.find("\n\t") == std::string::npos);
    FUZZ_CHECK(head.status >= 0 && head.status <= 999);

    // One pass over the headers: each name (in any letters) with its first
    // and last header, each header with its occurrence number and the next
    // header of its name, and a separate reading of the framing headers.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    struct TName {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint32_t count = 0;
        bool checked = false;
    };
    const THeaders& headers = head.headers;
    const auto n = static_cast<std::uint32_t>(headers.size());
    std::unordered_map<std::string, TName> names;
    std::vector<TName*> order;  // by first header; nodes keep their place
    std::vector<std::uint32_t> occurrence(n);
    std::vector<std::uint32_t> next(n, kNone);
    bool chunked = false;
    std::int64_t expected = -1;
    bool seen = false;
    bool valid = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto& [name, value] = headers[i];
        FUZZ_CHECK(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
        const auto [it, added] = names.try_emplace(Lower(name));
        TName& entry = it->second;
        if (added) {
            entry.first = i;
            order.push_back(&entry);
        } else {
            next[entry.last] = i;
        }
        entry.last = i;
        occurrence[i] = entry.count++;
        chunked = chunked || EqualsNoCase(name, "Transfer-Encoding");
        if (EqualsNoCase(name, "Content-Length"))
            valid = valid && ReferenceLength(value, expected, seen);
    }

    const std::size_t budget = LookupBudget(n);
    TResponse turn = head;
    // Occurrences asked for in turn, in the order of the headers, are those
    // Find gives. A lookup of another name than the last starts over, so
    // this runs over as many headers as the budget allows.
    std::size_t steps = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        steps += i + 1;
        if (steps > budget)
            break;
        FUZZ_CHECK(turn.FindInTurn(turn.headers[i].first, occurrence[i]) == &turn.headers[i].second);
    }
    // Name after name: the first header of a name is what Find finds (by the
    // spelling of its first and of its last header), and its headers asked
    // for in turn are found one after the other, in one pass. The names met
    // first, then those met last, each while its share of the budget lasts.
    const auto checkNames = [&](auto begin, auto end) {
        std::size_t left = budget;
        for (auto it = begin; it != end; ++it) {
            TName& entry = **it;
            const std::size_t cost = 2 * (std::size_t(entry.first) + 1) + entry.last + 1;
            if (entry.checked || cost > left)
                continue;
            left -= cost;
            entry.checked = true;
            const std::string* first = &headers[entry.first].second;
            FUZZ_CHECK(head.Find(headers[entry.first].first, 0) == first);
            FUZZ_CHECK(head.Find(headers[entry.last].first, 0) == first);
            std::uint32_t k = 0;
            for (std::uint32_t i = entry.first; i != kNone; i = next[i], ++k)
                FUZZ_CHECK(turn.FindInTurn(turn.headers[i].first, k) == &turn.headers[i].second);
        }
    };
    checkNames(order.begin(), order.end());
    checkNames(order.rbegin(), order.rend());

    std::int64_t length = -1;
    const EBodyLength checked = CheckContentLength(head, &length);
    if (head.framingMalformed) {
        FUZZ_CHECK(checked == EBodyLength::Invalid);
    } else if (chunked) {
        FUZZ_CHECK(checked == EBodyLength::None);
    } else if (!seen && valid) {
        FUZZ_CHECK(checked == EBodyLength::None);
    } else if (!valid) {
        FUZZ_CHECK(checked == EBodyLength::Invalid);
    } else {
        FUZZ_CHECK(checked == EBodyLength::Valid);
        FUZZ_CHECK(length == expected && length >= 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::AsText(data, size);
    CResponseHeadParser parser;
    bool kept = false; // a head ended and was not taken
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        const std::size_t before = parser.Head().raw.size();
        const std::size_t headersBefore = parser.Head().headers.size();
        const CResponseHeadParser::ELine fed = parser.Feed(line);
        // What costs nothing is checked at every line; the rest of a head
        // when it ends.
        FUZZ_CHECK(parser.Head().raw.size() <= kMaxHeadBytes + 2);
        FUZZ_CHECK(parser.Head().status >= 0 && parser.Head().status <= 999);
        // Trailers after a head that stays add nothing to it.
        const bool statusLine = StartsWithNoCase(line, "HTTP/");
        if (kept && !statusLine) {
            FUZZ_CHECK(fed == CResponseHeadParser::ELine::More);
            FUZZ_CHECK(parser.Head().raw.size() == before && parser.Head().headers.size() == headersBefore);
        }
        kept = kept && !statusLine;
        switch (fed) {
        case CResponseHeadParser::ELine::TooLarge:
            FUZZ_CHECK(parser.Head().raw.size() == before && parser.Head().headers.size() == headersBefore);
            break;
        case CResponseHeadParser::ELine::Ended: {
            FUZZ_CHECK(parser.Head().raw.size() >= 2 && parser.Head().raw.ends_with("\r\n"));
            // As the transfer does: the head of an answer curl reads past
            // (interim, a challenge) stays, and what follows it up to the
            // next status line belongs to no head.
            const int status = parser.Head().status;
            if ((status >= 100 && status < 200) || status == 401 || status == 407) {
                CheckHead(parser.Head());
                kept = true;
                break;
            }
            const TResponse head = parser.Take();
            CheckHead(head);
            FUZZ_CHECK(parser.Head().raw.empty() && parser.Head().headers.empty());
            break;
        }
        case CResponseHeadParser::ELine::More: break;
        }
    }
    // And the head the input leaves: one it stops in, or one that ended and
    // stayed, with whatever lines came after it.
    CheckHead(parser.Head());
    return 0;
}
