// The response-head parser and the body-length check on any bytes, fed line
// by line as curl hands a head over.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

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

void CheckHead(const TResponse& head)
{
    FUZZ_CHECK(head.raw.size() <= kMaxHeadBytes + 2);
    // A fold is joined to its header line: no line of the raw head starts
    // with a blank that a reader could trim away.
    FUZZ_CHECK(head.raw.find("\n ") == std::string::npos && head.raw.find("\n\t") == std::string::npos);
    FUZZ_CHECK(head.status >= 0 && head.status <= 999);
    for (std::uint32_t i = 0; i < head.headers.size(); ++i) {
        const auto& [name, value] = head.headers[i];
        FUZZ_CHECK(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
        // The first header of a name is what a query for it finds.
        const std::string* found = head.Find(name, 0);
        FUZZ_CHECK(found != nullptr);
    }
    // Occurrences asked for in turn, name after name, are those Find gives.
    TResponse turn = head;
    std::map<std::string, std::uint32_t> seenOf;
    for (std::uint32_t i = 0; i < turn.headers.size(); ++i) {
        const std::string& name = turn.headers[i].first;
        const std::uint32_t occurrence = seenOf[Lower(name)]++;
        FUZZ_CHECK(turn.FindInTurn(name, occurrence) == &turn.headers[i].second);
    }
    std::int64_t length = -1;
    const EBodyLength checked = CheckContentLength(head, &length);
    std::int64_t expected = -1;
    bool seen = false;
    bool valid = true;
    for (std::uint32_t i = 0; const std::string* v = head.Find("Content-Length", i); ++i)
        valid = valid && ReferenceLength(*v, expected, seen);
    if (head.framingMalformed) {
        FUZZ_CHECK(checked == EBodyLength::Invalid);
    } else if (head.Find("Transfer-Encoding", 0) != nullptr) {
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
        // Trailers after a head that stays add nothing to it.
        const bool statusLine = StartsWithNoCase(line, "HTTP/");
        if (kept && !statusLine) {
            FUZZ_CHECK(fed == CResponseHeadParser::ELine::More);
            FUZZ_CHECK(parser.Head().raw.size() == before && parser.Head().headers.size() == headersBefore);
        }
        kept = kept && !statusLine;
        switch (fed) {
        case CResponseHeadParser::ELine::TooLarge:
            FUZZ_CHECK(parser.Head().raw.size() == before);
            break;
        case CResponseHeadParser::ELine::Ended: {
            FUZZ_CHECK(parser.Head().raw.size() >= 2 && parser.Head().raw.ends_with("\r\n"));
            // As the transfer does: the head of an answer curl reads past
            // (interim, a challenge) stays, and what follows it up to the
            // next status line belongs to no head.
            const int status = parser.Head().status;
            if ((status >= 100 && status < 200) || status == 401 || status == 407) {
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
        CheckHead(parser.Head());
    }
    return 0;
}
