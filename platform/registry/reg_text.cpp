/*
 * Converts between the text of a ".reg" export and lists of TRegistryValue. ParseRegText turns the
 * file into UTF-8 (UTF-16LE with a byte-order mark is converted, a UTF-8 mark is dropped), joins
 * continued lines, follows which section it is in, and reads each name=value line with ReadQuoted
 * and ReadValue. FormatRegText does the reverse with Quote, IsPlainText and AppendHex.
 * RegStringBytes and RegBytesToString move text between wide strings and the UTF-16LE bytes of
 * string values, and also serve to read UTF-16 files; RegNamesEqual gives the case-blind match
 * used for section and value names.
 */
#include "platform/registry/reg_text.h"

#include <cstdio>
#include <cwctype>

#include "platform/text/utf8.h"

namespace tarvell::sys {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// A UTF-16LE file (byte-order mark FF FE) as UTF-8.
std::string Utf16FileToUtf8(std::string_view bytes)
{
    // Skips the byte-order mark; an odd last byte cannot form a UTF-16 unit and is dropped. The
    // conversion stops at the file's first null unit.
    std::vector<std::uint8_t> data(bytes.begin() + 2, bytes.end());
    if (data.size() % 2)
        data.pop_back();
    data.push_back(0);
    data.push_back(0);
    return tarvell::platform::EncodeUtf8(RegBytesToString(data));
}

// ASCII letters are folded directly; other characters go through towupper, so non-ASCII names
// match across case as far as the C library's tables know them.
wchar_t Fold(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A CR is trimmed only at the end, so CR LF lines read the same as LF lines.
std::string_view TrimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A quoted text from the start of s ("\\" and "\"" escaped); the rest of s
// after the closing quote goes to rest.
bool ReadQuoted(std::string_view s, std::string& out, std::string_view& rest)
{
    if (s.empty() || s.front() != '"')
        return false;
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            out += s[++i];
        } else if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        } else {
            out += c;
        }
    }
    // No closing quote: the text is refused.
    return false;
}

// Comma-separated bytes of one or two hex digits, with spaces allowed around them: "41, 0" gives
// {0x41, 0x00}. An empty list is zero bytes, but an empty item, as in "41,", fails.
bool ReadHexBytes(std::string_view s, std::vector<std::uint8_t>& out)
{
    out.clear();
    s = TrimSpaces(s);
    if (s.empty())
        return true;
    std::size_t pos = 0;
    // The last item ends at the end of s (comma set to s.size()); pos then passes the end and the
    // loop stops.
    while (pos <= s.size()) {
        std::size_t comma = s.find(',', pos);
        if (comma == std::string_view::npos)
            comma = s.size();
        const std::string_view item = TrimSpaces(s.substr(pos, comma - pos));
        if (item.empty() || item.size() > 2)
            return false;
        int value = 0;
        for (char c : item) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            value = value * 16 + d;
        }
        out.push_back(static_cast<std::uint8_t>(value));
        pos = comma + 1;
    }
    return true;
}

bool ReadValue(std::string_view data, TRegistryValue& value)
{
    data = TrimSpaces(data);
    if (!data.empty() && data.front() == '"') {
        std::string text;
        std::string_view rest;
        // Nothing but spaces may follow the closing quote.
        if (!ReadQuoted(data, text, rest) || !TrimSpaces(rest).empty())
            return false;
        value.type = kRegSz;
        // Stored as the registry keeps it: UTF-16LE with a terminating null unit.
        value.data = RegStringBytes(tarvell::platform::DecodeUtf8(text));
        return true;
    }
    if (data.substr(0, 6) == "dword:") {
        const std::string_view digits = data.substr(6);
        // At most 8 digits, so the number fits 32 bits; "dword:0000000c" gives 12, stored
        // little-endian as 0c 00 00 00.
        if (digits.empty() || digits.size() > 8)
            return false;
        std::uint32_t number = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            number = number * 16 + static_cast<std::uint32_t>(d);
        }
        value.type = kRegDword;
        value.data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
        return true;
    }
    if (data.substr(0, 4) == "hex:") {
        value.type = kRegBinary;
        return ReadHexBytes(data.substr(4), value.data);
    }
    if (data.substr(0, 4) == "hex(") {
        const std::size_t close = data.find("):");
        // The type has 1 to 8 hex digits between the parentheses, so the "):" must sit at index 5
        // to 12; "hex(2):41,00" gives type 2 with bytes 41 00.
        if (close == std::string_view::npos || close == 4 || close > 12)
            return false;
        std::uint32_t type = 0;
        for (char c : data.substr(4, close - 4)) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            type = type * 16 + static_cast<std::uint32_t>(d);
        }
        value.type = type;
        return ReadHexBytes(data.substr(close + 2), value.data);
    }
    return false;
}

// Escapes exactly the two characters that ReadQuoted turns back.
std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// True when the data is a text the quoted form carries exactly.
bool IsPlainText(const std::vector<std::uint8_t>& data)
{
    // The data must be whole UTF-16 units ending in one null unit, with no control character (an
    // inner null, CR or LF would break the line), DEL or lone surrogate; "41 00 0a 00 00 00" fails
    // because of the LF, and FormatRegText then writes hex(1).
    if (data.size() < 2 || data.size() % 2 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return false;
    const std::size_t units = data.size() / 2 - 1;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u < 0x20 || u == 0x7F)
            return false;
        // A high surrogate counts only when a low one follows before the final null.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units)
                return false;
            const unsigned low = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Two lowercase digits per byte, commas between and none after: {0x41, 0x00} gives "41,00".
void AppendHex(std::string& out, const std::vector<std::uint8_t>& data)
{
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ',';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
}

} // namespace

std::vector<std::uint8_t> RegStringBytes(std::wstring_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    auto put = [&out](unsigned unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        // Values beyond Unicode's range become U+FFFD.
        if (c > 0x10FFFF)
            c = kReplacement;
        // Split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving high 0xD83D and low
        // 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 | (c >> 10));
            put(0xDC00 | (c & 0x3FF));
        } else {
            put(c);
        }
    }
    // Each result ends with a null unit, even for empty text (two zero bytes).
    put(0);
    return out;
}

std::wstring RegBytesToString(const std::vector<std::uint8_t>& data)
{
    std::wstring out;
    // An odd trailing byte is ignored.
    const std::size_t units = data.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u == 0)
            break;
        // A high surrogate is paired only when a low one follows; any other surrogate becomes
        // U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const unsigned low = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        out += (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<wchar_t>(u);
    }
    return out;
}

bool RegNamesEqual(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

std::vector<TRegistryValue> ParseRegText(std::string_view text, std::wstring_view keyPath)
{
    std::string converted;
    // FF FE marks UTF-16LE; the converted text is held in converted so that text stays a valid
    // view.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
        converted = Utf16FileToUtf8(text);
        text = converted;
    } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }

    std::vector<TRegistryValue> values;
    bool inKey = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // One logical line: hex data may continue on the next line after "\".
        std::string line;
        for (;;) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view piece = TrimSpaces(text.substr(pos, end - pos));
            pos = end + 1;
            // A trailing backslash joins the next line, but only when more text follows; the
            // backslash itself is removed.
            if (!piece.empty() && piece.back() == '\\' && pos < text.size()) {
                piece.remove_suffix(1);
                line += piece;
                continue;
            }
            line += piece;
            break;
        }
        // Blank lines and ';' comment lines are skipped.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Each section header resets inKey; only a header naming keyPath, compared without
            // regard to case, turns it on.
            inKey = line.back() == ']' && RegNamesEqual(tarvell::platform::DecodeUtf8(std::string_view(line).substr(1, line.size() - 2)), keyPath);
            continue;
        }
        // Lines before the first section, such as the version line, and lines of other sections
        // are ignored.
        if (!inKey)
            continue;
        TRegistryValue value;
        std::string_view rest;
        // '@' is the default value, whose name stays empty.
        if (line.front() == '@') {
            rest = std::string_view(line).substr(1);
        } else {
            std::string name;
            if (!ReadQuoted(line, name, rest))
                continue;
            value.name = tarvell::platform::DecodeUtf8(name);
        }
        rest = TrimSpaces(rest);
        if (rest.empty() || rest.front() != '=' || !ReadValue(rest.substr(1), value))
            continue;
        // A repeated name, matched without regard to case, takes the later type and data but keeps
        // the first one's place and spelling.
        bool replaced = false;
        for (TRegistryValue& held : values) {
            if (RegNamesEqual(held.name, value.name)) {
                held.type = value.type;
                held.data = std::move(value.data);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            values.push_back(std::move(value));
    }
    return values;
}

std::string FormatRegText(std::wstring_view keyPath, const std::vector<TRegistryValue>& values)
{
    std::string out = "Windows Registry Editor Version 5.00\r\n\r\n[" + tarvell::platform::EncodeUtf8(keyPath) + "]\r\n";
    for (const TRegistryValue& value : values) {
        out += value.name.empty() ? std::string("@") : Quote(tarvell::platform::EncodeUtf8(value.name));
        out += '=';
        // A REG_SZ that IsPlainText refuses falls to the last branch and is written as hex(1).
        if (value.type == kRegSz && IsPlainText(value.data)) {
            out += Quote(tarvell::platform::EncodeUtf8(RegBytesToString(value.data)));
        } else if (value.type == kRegDword && value.data.size() == 4) {
            char buffer[16];
            const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                         (static_cast<std::uint32_t>(value.data[3]) << 24);
            // Eight zero-padded lowercase digits: 12 gives dword:0000000c.
            std::snprintf(buffer, sizeof(buffer), "dword:%08x", number);
            out += buffer;
        } else if (value.type == kRegBinary) {
            out += "hex:";
            AppendHex(out, value.data);
        } else {
            char buffer[16];
            // The longest result, "hex(ffffffff):", is 14 characters plus the null, within the
            // 16-byte buffer.
            std::snprintf(buffer, sizeof(buffer), "hex(%x):", value.type);
            out += buffer;
            AppendHex(out, value.data);
        }
        out += "\r\n";
    }
    // A blank line ends the section.
    out += "\r\n";
    return out;
}

} // namespace tarvell::sys
