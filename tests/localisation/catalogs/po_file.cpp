/*
 * Reads gettext PO text into PoFile entries and compiled MO bytes into a key-to-value map, so
 * tests can compare sources with their build output. ParsePo feeds each line to a Parser that
 * holds one entry in progress and the field that bare quoted lines extend. An entry is pushed when
 * a blank line, the end of the text, or a new comment, msgctxt or msgid after its msgstr ends it.
 * Faults are collected as "line N: ..." strings instead of stopping the parse, and "#~" lines are
 * only counted. MoKey builds the key that ReadMoFile's map uses for an entry, and GetHeaderField
 * and IsValidUtf8 serve the catalog checks.
 */
#include "tests/localisation/catalogs/po_file.h"

#include <fstream>
#include <sstream>

namespace catalogs {

namespace {

// Returns an empty string when s is all blanks, which ParseLine treats as an entry-ending blank
// line.
std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Returns -1 for a non-hex character, which ends a \x run.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one quoted C string that makes up the whole of `s` (after trimming).
bool DecodeQuoted(const std::string& raw, std::string& out, std::string& error)
{
    // Surrounding blanks are dropped first, so keyword text such as ` "a"` is accepted. A quote
    // with no closing quote fails here: `"B` gives "expected a string in double quotes".
    const std::string s = Trim(raw);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        error = "expected a string in double quotes";
        return false;
    }
    out.clear();
    // Walks only the characters between the outer quotes. Any unescaped quote reached here means
    // the line held two strings, as in msgid "a" "b".
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            error = "unescaped double quote inside a string";
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last inner character would otherwise escape the closing quote.
        if (i + 2 >= s.size()) {
            error = "backslash at the end of a string";
            return false;
        }
        c = s[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '?': out += '?'; break;
        case 'x': {
            int v = 0, n = 0;
            // Takes at most two hex digits and never the closing quote, so "\x414" yields 'A'
            // followed by '4'.
            while (i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && n < 2) {
                v = v * 16 + HexValue(s[++i]);
                ++n;
            }
            if (n == 0) {
                error = "\\x without hexadecimal digits";
                return false;
            }
            out += static_cast<char>(v);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0', n = 1;
                // Up to three octal digits; "\777" reaches 511 and is refused because it does not
                // fit in a byte.
                while (n < 3 && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
                    v = v * 8 + (s[++i] - '0');
                    ++n;
                }
                if (v > 255) {
                    error = "octal escape out of range";
                    return false;
                }
                out += static_cast<char>(v);
            } else {
                error = std::string("unknown escape \\") + c;
                return false;
            }
        }
    }
    return true;
}

// A line-driven state machine. cur_ holds the entry being read, haveId_ says whether its msgid was
// seen, field_ names the string a bare quoted line appends to, and lineNo_ is the input line used
// in messages.
class Parser {
public:
    PoFile Run(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        // getline splits on '\n' only, so the '\r' of CRLF text is removed here before parsing.
        while (std::getline(in, line)) {
            ++lineNo_;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            ParseLine(line);
        }
        // Flushes the last entry, which a text without a trailing blank line would otherwise lose.
        Finish();
        return std::move(file_);
    }

private:
    enum class Field { None, Context, Id, Plural, Str };

    void Error(const std::string& what)
    {
        file_.errors.push_back("line " + std::to_string(lineNo_) + ": " + what);
    }

    // An entry counts as begun once it has a msgctxt, a msgid or a msgstr; flags alone do not
    // start it.
    bool Started() const { return cur_.hasContext || haveId_ || !cur_.msgstr.empty(); }

    void Finish()
    {
        // An incomplete entry is reported and dropped rather than added. State is reset in every
        // case so the next entry starts clean.
        if (Started()) {
            if (!haveId_)
                Error("entry without msgid");
            else if (cur_.msgstr.empty())
                Error("entry without msgstr");
            else
                file_.entries.push_back(std::move(cur_));
        }
        cur_ = PoEntry{};
        haveId_ = false;
        field_ = Field::None;
    }

    // A comment or keyword that can only start an entry ends the one before.
    void EndEntryIfComplete()
    {
        // Closes only an entry that already has a msgstr. One still missing its msgstr stays open,
        // so the caller can report the line as misplaced.
        if (Started() && !cur_.msgstr.empty())
            Finish();
    }

    void ParseLine(const std::string& line)
    {
        const std::string t = Trim(line);
        // A blank line outside an entry is ignored; inside one it ends the entry, complete or not.
        if (t.empty()) {
            if (Started())
                Finish();
            return;
        }
        if (t[0] == '#') {
            // Obsolete lines neither end nor join the current entry; the checks only look at their
            // count.
            if (t.rfind("#~", 0) == 0) {
                ++file_.obsoleteLines;
                return;
            }
            EndEntryIfComplete();
            // A comment after a msgid but before its msgstr is refused, since comments belong
            // before an entry.
            if (Started()) {
                Error("comment inside an entry");
                return;
            }
            // Flags such as "#, c-format, fuzzy" are split on commas and trimmed; other comment
            // kinds are ignored.
            if (t.rfind("#,", 0) == 0) {
                std::istringstream flags(t.substr(2));
                std::string f;
                while (std::getline(flags, f, ','))
                    if (!Trim(f).empty())
                        cur_.flags.push_back(Trim(f));
            }
            return;
        }
        if (t[0] == '"') {
            std::string value, err;
            if (!DecodeQuoted(t, value, err)) {
                Error(err);
                return;
            }
            // A bare string extends whichever field the last keyword set, so msgid "" followed by
            // "Say" builds the msgid.
            if (std::string* target = Target())
                *target += value;
            else
                Error("string without a keyword");
            return;
        }
        // The keyword is the text up to the first space or tab. With neither, rest is empty and
        // decoding reports a missing string under the keyword's name.
        const auto sp = t.find_first_of(" \t");
        const std::string key = t.substr(0, sp);
        const std::string rest = sp == std::string::npos ? std::string() : t.substr(sp);
        std::string value, err;
        if (!DecodeQuoted(rest, value, err)) {
            Error(key + ": " + err);
            return;
        }
        if (key == "msgctxt") {
            EndEntryIfComplete();
            if (Started()) {
                Error("msgctxt inside an entry");
                return;
            }
            // An entry's line is that of its msgctxt or, with no msgctxt, that of its msgid.
            cur_.line = lineNo_;
            cur_.hasContext = true;
            cur_.context = value;
            field_ = Field::Context;
        } else if (key == "msgid") {
            EndEntryIfComplete();
            // After EndEntryIfComplete, haveId_ is still set only when the current entry has a
            // msgid but no msgstr yet.
            if (haveId_) {
                Error("second msgid in an entry");
                return;
            }
            if (!cur_.hasContext)
                cur_.line = lineNo_;
            haveId_ = true;
            cur_.msgid = value;
            field_ = Field::Id;
        } else if (key == "msgid_plural") {
            if (!haveId_ || cur_.hasPlural || !cur_.msgstr.empty()) {
                Error("misplaced msgid_plural");
                return;
            }
            cur_.hasPlural = true;
            cur_.msgidPlural = value;
            field_ = Field::Plural;
        } else if (key == "msgstr") {
            // msgstr is refused before a msgid, after msgid_plural, and when one was already
            // given.
            if (!haveId_ || cur_.hasPlural || !cur_.msgstr.empty()) {
                Error("misplaced msgstr");
                return;
            }
            cur_.msgstr.push_back(value);
            field_ = Field::Str;
        } else if (key.rfind("msgstr[", 0) == 0 && key.back() == ']') {
            const std::string n = key.substr(7, key.size() - 8);
            // Indexed forms must come in order from 0: msgstr[1] is accepted only after msgstr[0],
            // since n must equal the count already stored.
            if (!haveId_ || !cur_.hasPlural || n != std::to_string(cur_.msgstr.size())) {
                Error("misplaced " + key);
                return;
            }
            cur_.msgstr.push_back(value);
            field_ = Field::Str;
        } else {
            Error("unknown keyword '" + key + "'");
        }
    }

    std::string* Target()
    {
        switch (field_) {
        case Field::Context: return &cur_.context;
        case Field::Id: return &cur_.msgid;
        case Field::Plural: return &cur_.msgidPlural;
        // back() has an element because Str is set only right after a push onto msgstr.
        case Field::Str: return &cur_.msgstr.back();
        case Field::None: break;
        }
        return nullptr;
    }

    PoFile file_;
    PoEntry cur_;
    bool haveId_ = false;
    Field field_ = Field::None;
    int lineNo_ = 0;
};

// swap=false reads the four bytes as little-endian and swap=true as big-endian. at+4 must lie
// within b.
uint32_t ReadU32(const std::string& b, size_t at, bool swap)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    if (swap)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

bool PoEntry::IsFuzzy() const
{
    for (const auto& f : flags)
        if (f == "fuzzy")
            return true;
    return false;
}

PoFile ParsePo(const std::string& text)
{
    return Parser().Run(text);
}

PoFile ReadPoFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PoFile f;
        f.errors.push_back("cannot read " + path);
        return f;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ParsePo(ss.str());
}

std::string GetHeaderField(const PoEntry& header, const std::string& name)
{
    if (header.msgstr.empty())
        return {};
    std::istringstream in(header.msgstr[0]);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && Trim(line.substr(0, colon)) == name)
            return Trim(line.substr(colon + 1));
    }
    return {};
}

bool ReadMoFile(const std::string& b, std::map<std::string, std::string>& out,
                std::string& error)
{
    out.clear();
    if (b.size() < 28) {
        error = "file shorter than the MO header";
        return false;
    }
    bool swap;
    // The magic number is tried in both byte orders, and the matching order is used for every
    // later field.
    if (ReadU32(b, 0, false) == 0x950412deu)
        swap = false;
    else if (ReadU32(b, 0, true) == 0x950412deu)
        swap = true;
    else {
        error = "not an MO file (bad magic number)";
        return false;
    }
    // Only the upper 16 bits of the revision word are checked; any lower value is accepted.
    if ((ReadU32(b, 4, swap) >> 16) != 0) {
        error = "unknown MO revision";
        return false;
    }
    const uint64_t n = ReadU32(b, 8, swap);
    const uint64_t origTab = ReadU32(b, 12, swap);
    const uint64_t transTab = ReadU32(b, 16, swap);
    // Sums are done in 64 bits so that large counts or offsets cannot wrap around and pass. Each
    // table slot is 8 bytes: a length, then an offset.
    if (origTab + n * 8 > b.size() || transTab + n * 8 > b.size()) {
        error = "string tables lie outside the file";
        return false;
    }
    // Reads string i of a table. Its length and offset words lie inside the file because of the
    // table check above, and the string itself must end with a NUL before the end of the file.
    auto str = [&](uint64_t tab, uint64_t i, std::string& s) {
        const uint64_t len = ReadU32(b, tab + i * 8, swap);
        const uint64_t off = ReadU32(b, tab + i * 8 + 4, swap);
        // each string is followed by a terminating NUL inside the file
        if (off + len + 1 > b.size() || b[off + len] != '\0')
            return false;
        s.assign(b, off, len);
        return true;
    };
    for (uint64_t i = 0; i < n; ++i) {
        std::string k, v;
        if (!str(origTab, i, k) || !str(transTab, i, v)) {
            error = "string " + std::to_string(i) + " lies outside the file";
            return false;
        }
        // Two strings with the same key are refused as damage, not merged.
        if (!out.emplace(std::move(k), std::move(v)).second) {
            error = "key of string " + std::to_string(i) + " appears twice";
            return false;
        }
    }
    return true;
}

std::string MoKey(const PoEntry& e)
{
    // Entries without a context use the msgid alone; otherwise a \x04 byte separates context and
    // msgid, the form a compiled catalog keys such entries by.
    return e.hasContext ? e.context + '\x04' + e.msgid : e.msgid;
}

bool IsValidUtf8(const std::string& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // The lead byte sets the length and its payload bits: 110xxxxx gives 2 bytes, 1110xxxx
        // gives 3 and 11110xxx gives 4. A continuation byte, or 0xF8 and above, as a lead fails.
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the string fails.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // reject overlong forms, surrogates and values past U+10FFFF
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin[len] is the smallest value that needs len bytes. For 0xC0 0xAF, cp is (0xC0 & 0x1F)
        // << 6 | (0xAF & 0x3F) = 0x2F, below 0x80, so it is refused as overlong.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace catalogs
