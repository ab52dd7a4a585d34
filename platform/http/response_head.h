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
    std::string raw;  // status line and header lines with their CRLF, then CRLF
    // A Content-Length or Transfer-Encoding that curl, which frames the body,
    // reads otherwise than this head does: a blank (or other white space)
    // between its name and the colon, or a folded line.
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
        More,      // the head goes on
        Ended,     // the blank line: Head() is complete
        TooLarge,  // the head would pass kMaxHeadBytes; nothing was added
    };

    // One line with its line end. A status line ("HTTP/...") starts a new
    // head when it comes first: at the start or after a head has ended.
    ELine Feed(std::string_view line);
    const TResponse& Head() const { return m_head; }
    // Hands the head over and starts an empty one.
    TResponse Take();

private:
    TResponse m_head;
    bool m_atStart = true;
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
