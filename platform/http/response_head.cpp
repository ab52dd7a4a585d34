#include "platform/http/response_head.h"

#include <charconv>
#include <limits>

#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

std::size_t TResponse::Position(std::string_view name, std::uint32_t skip, std::size_t from) const
{
    for (std::size_t i = from; i < headers.size(); ++i) {
        if (EqualsNoCase(headers[i].first, name) && skip-- == 0)
            return i;
    }
    return headers.size();
}

const std::string* TResponse::Find(std::string_view name, std::uint32_t index) const
{
    const std::size_t at = Position(name, index, 0);
    return at < headers.size() ? &headers[at].second : nullptr;
}

const std::string* TResponse::FindInTurn(std::string_view name, std::uint32_t index)
{
    std::size_t from = 0;
    std::uint32_t skip = index;
    if (m_lastFound.valid && index >= m_lastFound.index && m_lastFound.position < headers.size() &&
        EqualsNoCase(m_lastFound.name, name)) {
        from = m_lastFound.position;
        skip = index - m_lastFound.index;
    }
    const std::size_t at = Position(name, skip, from);
    if (at == headers.size())
        return nullptr;
    m_lastFound.name.assign(name);
    m_lastFound.index = index;
    m_lastFound.position = at;
    m_lastFound.valid = true;
    return &headers[at].second;
}

namespace {

bool IsFramingName(std::string_view name)
{
    return EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding");
}

// True when the text before a colon names a framing header once a reader has
// trimmed it: this layer trims blanks, the downloaders' header list any white
// space, curl nothing. Bytes that are no visible ASCII cover them all.
bool ReadsAsFramingName(std::string_view name)
{
    const auto invisible = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7F;
    };
    while (!name.empty() && invisible(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && invisible(name.back()))
        name.remove_suffix(1);
    return IsFramingName(name);
}

} // namespace

CResponseHeadParser::ELine CResponseHeadParser::Feed(std::string_view line)
{
    // Only the first line of a head is its status line: curl frames the body
    // by the head it started, and reads a later "HTTP/" line as a header.
    const bool startsHead = m_place != EPlace::Head && StartsWithNoCase(line, "HTTP/");
    if (m_place == EPlace::Trailers && !startsHead)
        return ELine::More;  // a chunked body's trailer lines: no head's
    if ((startsHead ? 0 : m_head.raw.size()) + line.size() > kMaxHeadBytes)
        return ELine::TooLarge;
    if (startsHead) {
        StartHead(line);
        return ELine::More;
    }
    m_place = EPlace::Head;
    // curl ends a head at any line that begins with CR or LF; one that is
    // not a bare line end leaves its text to the body, which no reader of
    // this head would expect.
    if (line.starts_with('\r') || line.starts_with('\n')) {
        if (line != "\r\n" && line != "\n")
            m_head.framingMalformed = true;
        m_head.raw += "\r\n";
        m_place = EPlace::Trailers;
        return ELine::Ended;
    }
    const std::string_view text = TrimView(line);
    if (line.starts_with(' ') || line.starts_with('\t')) {
        AddFold(text);
        return ELine::More;
    }
    const std::size_t colon = text.find(':');
    m_foldable = colon != std::string_view::npos;
    if (m_foldable) {
        const std::string_view name = text.substr(0, colon);
        // curl takes a framing header only with its name right at the colon.
        if (!IsFramingName(name) && ReadsAsFramingName(name))
            m_head.framingMalformed = true;
        m_head.headers.emplace_back(std::string(TrimView(name)), std::string(TrimView(text.substr(colon + 1))));
    }
    m_head.raw += text;
    m_head.raw += "\r\n";
    return ELine::More;
}

void CResponseHeadParser::StartHead(std::string_view line)
{
    m_head = TResponse();
    m_place = EPlace::Head;
    m_foldable = false;
    const std::string_view s = TrimView(line);
    const std::size_t sp1 = s.find(' ');
    m_head.version = std::string(s.substr(0, sp1));
    if (sp1 != std::string_view::npos) {
        const std::string_view rest = s.substr(sp1 + 1);
        const std::size_t sp2 = rest.find(' ');
        const std::string_view code = rest.substr(0, sp2);
        int status = 0;
        const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
        m_head.status =
            ec == std::errc() && end == code.data() + code.size() && status >= 0 && status <= 999 ? status : 0;
        if (sp2 != std::string_view::npos)
            m_head.reason = std::string(rest.substr(sp2 + 1));
    }
    m_head.raw = std::string(s) + "\r\n";
}

// An obsolete folded line continues the header line before it, in the
// header's value and in the raw head alike, so that no reader of either
// takes its text for a header of its own.
void CResponseHeadParser::AddFold(std::string_view text)
{
    if (text.empty())
        return;  // adds nothing
    // curl frames the body by each line on its own, so a framing header
    // continued here would be read otherwise; a fold with no header line
    // before it is no header's, and curl refuses it or joins it to a header
    // of an answer before.
    if (!m_foldable || IsFramingName(m_head.headers.back().first)) {
        m_head.framingMalformed = true;
        return;
    }
    auto& value = m_head.headers.back().second;
    if (!value.empty())
        value += ' ';
    value += text;
    m_head.raw.resize(m_head.raw.size() - 2);  // the line end of the header line
    m_head.raw += ' ';
    m_head.raw += text;
    m_head.raw += "\r\n";
}

TResponse CResponseHeadParser::Take()
{
    TResponse head = std::move(m_head);
    m_head = TResponse();
    m_place = EPlace::Start;
    m_foldable = false;
    return head;
}

namespace {

// A Content-Length value: one decimal number, or a list of equal ones
// ("5, 5", as a proxy may join repeated headers). False when invalid.
bool ReadLengthList(std::string_view value, std::int64_t& length, bool& seen)
{
    std::size_t pos = 0;
    do {
        const std::size_t comma = value.find(',', pos);
        const std::string_view item =
            TrimView(value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        pos = comma == std::string_view::npos ? value.size() + 1 : comma + 1;
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || n < 0 || item[0] == '+' ||
            item[0] == '-')
            return false;
        if (seen && n != length)
            return false;
        length = n;
        seen = true;
    } while (pos <= value.size());
    return true;
}

} // namespace

EBodyLength CheckContentLength(const TResponse& head, std::int64_t* length)
{
    if (head.framingMalformed)
        return EBodyLength::Invalid;
    // A chunked body carries its own framing; its Content-Length is ignored.
    if (head.Find("Transfer-Encoding", 0) != nullptr)
        return EBodyLength::None;
    std::int64_t value = 0;
    bool seen = false;
    bool valid = true;
    head.ForEachValue("Content-Length", [&](const std::string& v) { valid = valid && ReadLengthList(v, value, seen); });
    if (!valid)
        return EBodyLength::Invalid;
    if (!seen)
        return EBodyLength::None;
    if (length != nullptr)
        *length = value;
    return EBodyLength::Valid;
}

} // namespace tarvell::platform::http::detail
