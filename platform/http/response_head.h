#pragma once
// The response head as curl hands it over, one line per call: status line,
// header lines (folded continuation lines joined), the blank line that ends
// it. Pure: no curl, no I/O, so it is fuzzed on its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// A response head larger than this is refused.
inline constexpr std::size_t kMaxHeadBytes = 256 * 1024;

struct TResponse {
    int status = 0;
    std::string version;
    std::string reason;
    THeaders headers;
    // Status line and header lines with their CRLF, then CRLF. A folded line
    // is joined to the header line it continues, after one blank.
    std::string raw;
    // A head whose body curl, which frames it, reads otherwise than this
    // head does: a Content-Length or Transfer-Encoding with a blank (or other
    // white space) between its name and the colon or continued on a folded
    // line, a folded line with no header line before it, or a head ended by
    // a line that begins with CR and is more than a line end.
    bool framingMalformed = false;

    // The index-th value of the header (case-insensitive name); null when missing.
    const std::string* Find(std::string_view name, std::uint32_t index) const;
    // As Find, for a caller that asks for the values in turn (0, 1, 2 ...):
    // each lookup goes on from the value the last one found, so reading
    // every value of a header is one pass over the head, not one per value.
    const std::string* FindInTurn(std::string_view name, std::uint32_t index);
    // Calls take(value) for every value of the header, in order.
    template <typename Take>
    void ForEachValue(std::string_view name, Take&& take) const
    {
        for (const auto& h : headers)
            if (EqualsNoCase(h.first, name))
                take(h.second);
    }

private:
    // The position of the header's value that has `skip` values of the same
    // name before it, counting from `from`; headers.size() when there is none.
    std::size_t Position(std::string_view name, std::uint32_t skip, std::size_t from) const;

    struct TLastFound {
        std::string name;
        std::uint32_t index = 0;
        std::size_t position = 0;
        bool valid = false;
    };
    TLastFound m_lastFound; // of FindInTurn
};

class CResponseHeadParser {
public:
    enum class ELine {
        More,      // the head goes on (or a line of no head was passed over)
        Ended,     // the line that ends the head: Head() is complete
        TooLarge,  // the head would pass kMaxHeadBytes; nothing was added
    };

    // One line with its line end, as curl hands them over. A line that
    // begins with "HTTP/" (in any letters, as curl compares it) is a status
    // line, and starts a new head, only where no head is open: at the start,
    // or once a head has ended. After a head has ended, the lines up to the
    // next status line are trailers of its chunked body (curl passes them on
    // without the blank line that ends them, and without handing the parser
    // over when it answers a challenge itself): they belong to no head.
    // Within a head an "HTTP/" line is a header, as curl reads it. curl ends
    // a head at any line that begins with CR or LF; so does this parser.
    ELine Feed(std::string_view line);
    const TResponse& Head() const { return m_head; }
    // True from the line that ends a head until a status line starts the next.
    bool HeadEnded() const { return m_place == EPlace::Trailers; }
    // Hands the head over and starts an empty one.
    TResponse Take();

private:
    enum class EPlace { Start, Head, Trailers };

    void StartHead(std::string_view statusLine);
    void AddFold(std::string_view text);

    TResponse m_head;
    EPlace m_place = EPlace::Start;
    // A fold continues the header line before it (and the folds joined to
    // it since); false at a status line or a line that is no header.
    bool m_foldable = false;
};

// What the head says of the body's length.
enum class EBodyLength {
    None,     // no Content-Length (or the body is chunked)
    Valid,    // one length, in `length`
    Invalid,  // values that differ, one that is not a number below 2^63, or
              // framing read otherwise by curl (TResponse::framingMalformed)
};
EBodyLength CheckContentLength(const TResponse& head, std::int64_t* length);

} // namespace tarvell::platform::http::detail
