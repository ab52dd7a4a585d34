// The response-head parser fed line by line, as curl hands a head over:
// where a head starts and ends, what belongs to no head, and what the raw
// head shows of folded lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/response_head.h"

namespace tarvell::platform::http::detail {
namespace {

// "<status> <raw head, CRLF as |> <length verdict>", plus " refused" when
// curl would frame the body otherwise.
std::string Describe(const TResponse& head)
{
    std::string raw;
    // Walks byte by byte; on a CRLF pair it writes one '|' and the extra ++i skips the LF, so
    // "A\r\n\r\n" becomes "A||". A lone CR or LF is copied as it is.
    for (std::size_t i = 0; i < head.raw.size(); ++i) {
        if (head.raw.compare(i, 2, "\r\n") == 0) {
            raw += '|';
            ++i;
        } else {
            raw += head.raw[i];
        }
    }
    // Starts at -1; the number is printed only in the Valid case, so None and Invalid never show
    // it.
    std::int64_t length = -1;
    std::string verdict;
    // In the cases, "Content-Length: 5" prints "5", a head without a length reads "none", and so
    // does a chunked head that also carries a length.
    switch (CheckContentLength(head, &length)) {
    case EBodyLength::None: verdict = "none"; break;
    case EBodyLength::Valid: verdict = std::to_string(length); break;
    case EBodyLength::Invalid: verdict = "invalid"; break;
    }
    // For the second head of the first case this gives "200 HTTP/1.1 200 OK|Content-Length: 5||
    // 5", where the second '|' is the blank line that closed the head.
    return std::to_string(head.status) + " " + raw + " " + verdict + (head.framingMalformed ? " refused" : "");
}

// The heads as they end, in turn. Nothing is taken between them: when curl
// answers a challenge or an interim answer, the transfer keeps its parser.
std::vector<std::string> EndedHeads(const std::vector<std::string>& lines)
{
    // One parser serves every line and Take is never called, so each case checks that a status
    // line after an ended head, or after its trailer lines, starts a new head by itself.
    CResponseHeadParser parser;
    std::vector<std::string> heads;
    // Head() is read at the moment Ended comes back, before the next line can begin another head.
    for (const auto& line : lines)
        if (parser.Feed(line) == CResponseHeadParser::ELine::Ended)
            heads.push_back(Describe(parser.Head()));
    return heads;
}

TEST(ResponseHeadParser, HeadsAndWhatLiesBetweenThem)
{
    struct TCase {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> heads;
    };
    // The bare line feed case expects the same '|' output as CRLF. A fold joins its header line
    // with a single space. A line led or doubled by CR, a folded length, or a fold with no header
    // line before it all give "invalid refused".
    const TCase cases[] = {
        {"a challenge's trailer, then the next answer",
         {"HTTP/1.1 407 Proxy Authentication Required\r\n", "Transfer-Encoding: chunked\r\n", "\r\n",
          "X-Trailer: 1\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"},
         {"407 HTTP/1.1 407 Proxy Authentication Required|Transfer-Encoding: chunked|| none",
          "200 HTTP/1.1 200 OK|Content-Length: 5|| 5"}},
        {"trailers with the blank line that ends them",
         {"HTTP/1.1 401 Unauthorized\r\n", "Transfer-Encoding: chunked\r\n", "\r\n", "X-T: 1\r\n", "X-U: 2\r\n",
          "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         {"401 HTTP/1.1 401 Unauthorized|Transfer-Encoding: chunked|| none", "200 HTTP/1.1 200 OK|| none"}},
        {"an interim answer, then the final one",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n"},
         {"100 HTTP/1.1 100 Continue|| none", "200 HTTP/1.1 200 OK|Content-Length: 2|| 2"}},
        {"a later status line within a head is a header",
         {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n", "HTTP/1.1 200 OK: x\r\n", "Content-Length: 9\r\n",
          "\r\n"},
         {"200 HTTP/1.1 200 OK|Transfer-Encoding: chunked|HTTP/1.1 200 OK: x|Content-Length: 9|| none"}},
        {"a line that begins with CR ends the head",
         {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "\rContent-Length: 9\r\n", "\r\n", "Content-Length: 9\r\n"},
         {"302 HTTP/1.1 302 Found|Location: /next|| invalid refused"}},
        {"a CR before the line end ends the head",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\r\n"},
         {"200 HTTP/1.1 200 OK|Content-Length: 2|| invalid refused"}},
        {"a status line in lower case", {"http/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n"},
         {"200 http/1.1 200 OK|Content-Length: 2|| 2"}},
        {"a challenge's trailer, then a status line in mixed case",
         {"HTTP/1.1 401 Unauthorized\r\n", "Transfer-Encoding: chunked\r\n", "\r\n", "X-Trailer: 1\r\n",
          "Http/1.1 200 OK\r\n", "\r\n"},
         {"401 HTTP/1.1 401 Unauthorized|Transfer-Encoding: chunked|| none", "200 Http/1.1 200 OK|| none"}},
        {"a bare line feed ends the head", {"HTTP/1.1 200 OK\n", "Content-Length: 2\n", "\n"},
         {"200 HTTP/1.1 200 OK|Content-Length: 2|| 2"}},
        {"a fold joins the header line it continues",
         {"HTTP/1.1 200 OK\r\n", "X-Note: see\r\n", " Transfer-Encoding: rules apply\r\n", "\tand more\r\n",
          "Content-Length: 2\r\n", "\r\n"},
         {"200 HTTP/1.1 200 OK|X-Note: see Transfer-Encoding: rules apply and more|Content-Length: 2|| 2"}},
        {"a fold that adds nothing", {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", " \r\n", "\r\n"},
         {"200 HTTP/1.1 200 OK|Content-Length: 2|| 2"}},
        {"a folded length", {"HTTP/1.1 200 OK\r\n", "Content-Length:\r\n", " 2\r\n", "\r\n"},
         {"200 HTTP/1.1 200 OK|Content-Length:|| invalid refused"}},
        {"a fold with no header line before it",
         {"HTTP/1.1 200 OK\r\n", " Content-Length: 2\r\n", "\r\n"}, {"200 HTTP/1.1 200 OK|| invalid refused"}},
        {"a fold after a line that is no header",
         {"HTTP/1.1 200 OK\r\n", "no colon\r\n", " Content-Length: 2\r\n", "\r\n"},
         {"200 HTTP/1.1 200 OK|no colon|| invalid refused"}},
    };
    for (const auto& c : cases) {
        // All cases share one test, so this names the failing case in the message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EndedHeads(c.lines), c.heads);
    }
}

// Trailer lines add nothing to the head before them, however long.
TEST(ResponseHeadParser, TrailersAreNoHeadsLines)
{
    CResponseHeadParser parser;
    // ASSERT rather than EXPECT, since the checks below rely on this head having ended.
    ASSERT_EQ(parser.Feed("HTTP/1.1 407 Proxy Authentication Required\r\n"), CResponseHeadParser::ELine::More);
    ASSERT_EQ(parser.Feed("\r\n"), CResponseHeadParser::ELine::Ended);
    const std::string raw = parser.Head().raw;
    // The trailer alone is longer than kMaxHeadBytes, yet Feed still returns More.
    EXPECT_EQ(parser.Feed("X-Trailer: " + std::string(kMaxHeadBytes, 'a') + "\r\n"), CResponseHeadParser::ELine::More);
    // The blank line that ends the trailers returns More, not Ended, so no second head is
    // reported.
    EXPECT_EQ(parser.Feed("\r\n"), CResponseHeadParser::ELine::More);
    EXPECT_EQ(parser.Head().raw, raw);
    // The 407 head had no header lines, so any entry here could only have come from the trailer.
    EXPECT_TRUE(parser.Head().headers.empty());
    // After a head is taken, the next status line starts the next head.
    parser.Take();
    EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\n"), CResponseHeadParser::ELine::More);
    EXPECT_EQ(parser.Head().status, 200);
}

} // namespace
} // namespace tarvell::platform::http::detail
