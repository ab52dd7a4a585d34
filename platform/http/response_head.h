#pragma once
// The response head as curl hands it over, one line per call: status line,
// header lines (folded continuation lines joined), the blank line that ends
// it. Pure: no curl, no I/O, so it is fuzzed on its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // The index-th value of the header (case-insensitive name); null when missing.
    const std::string* Find(std::string_view name, std::uint32_t index) const;
};

class CResponseHeadParser {
public:
    enum class ELine {
        More,      // the head goes on
        Ended,     // the blank line: Head() is complete
        TooLarge,  // the head would pass kMaxHeadBytes; nothing was added
    };

    // One line with its line end. A status line ("HTTP/...") starts a new head.
    ELine Feed(std::string_view line);
    const TResponse& Head() const { return m_head; }
    // Hands the head over and starts an empty one.
    TResponse Take();

private:
    TResponse m_head;
};

// What the head says of the body's length.
enum class EBodyLength {
    None,     // no Content-Length (or the body is chunked)
    Valid,    // one length, in `length`
    Invalid,  // values that differ, or one that is not a number below 2^63
};
EBodyLength CheckContentLength(const TResponse& head, std::int64_t* length);

} // namespace tarvell::platform::http::detail
