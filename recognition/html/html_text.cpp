#include "recognition/html/html_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/util/text_utils.h"
#include "recognition/dwnld/url_text.h"

namespace tarvell::html {
namespace {

struct TEntity {
    std::wstring_view name;
    wchar_t ch;
};

// The named character references of HTML 4.01: Latin-1, symbols and
// special characters.
constexpr TEntity kEntities[] = {
    // Latin-1, U+00A0 to U+00FF
    {L"nbsp", 160}, {L"iexcl", 161}, {L"cent", 162}, {L"pound", 163}, {L"curren", 164},
    {L"yen", 165}, {L"brvbar", 166}, {L"sect", 167}, {L"uml", 168}, {L"copy", 169},
    {L"ordf", 170}, {L"laquo", 171}, {L"not", 172}, {L"shy", 173}, {L"reg", 174},
    {L"macr", 175}, {L"deg", 176}, {L"plusmn", 177}, {L"sup2", 178}, {L"sup3", 179},
    {L"acute", 180}, {L"micro", 181}, {L"para", 182}, {L"middot", 183}, {L"cedil", 184},
    {L"sup1", 185}, {L"ordm", 186}, {L"raquo", 187}, {L"frac14", 188}, {L"frac12", 189},
    {L"frac34", 190}, {L"iquest", 191}, {L"Agrave", 192}, {L"Aacute", 193}, {L"Acirc", 194},
    {L"Atilde", 195}, {L"Auml", 196}, {L"Aring", 197}, {L"AElig", 198}, {L"Ccedil", 199},
    {L"Egrave", 200}, {L"Eacute", 201}, {L"Ecirc", 202}, {L"Euml", 203}, {L"Igrave", 204},
    {L"Iacute", 205}, {L"Icirc", 206}, {L"Iuml", 207}, {L"ETH", 208}, {L"Ntilde", 209},
    {L"Ograve", 210}, {L"Oacute", 211}, {L"Ocirc", 212}, {L"Otilde", 213}, {L"Ouml", 214},
    {L"times", 215}, {L"Oslash", 216}, {L"Ugrave", 217}, {L"Uacute", 218}, {L"Ucirc", 219},
    {L"Uuml", 220}, {L"Yacute", 221}, {L"THORN", 222}, {L"szlig", 223}, {L"agrave", 224},
    {L"aacute", 225}, {L"acirc", 226}, {L"atilde", 227}, {L"auml", 228}, {L"aring", 229},
    {L"aelig", 230}, {L"ccedil", 231}, {L"egrave", 232}, {L"eacute", 233}, {L"ecirc", 234},
    {L"euml", 235}, {L"igrave", 236}, {L"iacute", 237}, {L"icirc", 238}, {L"iuml", 239},
    {L"eth", 240}, {L"ntilde", 241}, {L"ograve", 242}, {L"oacute", 243}, {L"ocirc", 244},
    {L"otilde", 245}, {L"ouml", 246}, {L"divide", 247}, {L"oslash", 248}, {L"ugrave", 249},
    {L"uacute", 250}, {L"ucirc", 251}, {L"uuml", 252}, {L"yacute", 253}, {L"thorn", 254},
    {L"yuml", 255},
    // Symbols
    {L"fnof", 402},
    {L"Alpha", 913}, {L"Beta", 914}, {L"Gamma", 915}, {L"Delta", 916}, {L"Epsilon", 917},
    {L"Zeta", 918}, {L"Eta", 919}, {L"Theta", 920}, {L"Iota", 921}, {L"Kappa", 922},
    {L"Lambda", 923}, {L"Mu", 924}, {L"Nu", 925}, {L"Xi", 926}, {L"Omicron", 927},
    {L"Pi", 928}, {L"Rho", 929}, {L"Sigma", 931}, {L"Tau", 932}, {L"Upsilon", 933},
    {L"Phi", 934}, {L"Chi", 935}, {L"Psi", 936}, {L"Omega", 937},
    {L"alpha", 945}, {L"beta", 946}, {L"gamma", 947}, {L"delta", 948}, {L"epsilon", 949},
    {L"zeta", 950}, {L"eta", 951}, {L"theta", 952}, {L"iota", 953}, {L"kappa", 954},
    {L"lambda", 955}, {L"mu", 956}, {L"nu", 957}, {L"xi", 958}, {L"omicron", 959},
    {L"pi", 960}, {L"rho", 961}, {L"sigmaf", 962}, {L"sigma", 963}, {L"tau", 964},
    {L"upsilon", 965}, {L"phi", 966}, {L"chi", 967}, {L"psi", 968}, {L"omega", 969},
    {L"thetasym", 977}, {L"upsih", 978}, {L"piv", 982},
    {L"bull", 8226}, {L"hellip", 8230}, {L"prime", 8242}, {L"Prime", 8243}, {L"oline", 8254},
    {L"frasl", 8260},
    {L"weierp", 8472}, {L"image", 8465}, {L"real", 8476}, {L"trade", 8482}, {L"alefsym", 8501},
    {L"larr", 8592}, {L"uarr", 8593}, {L"rarr", 8594}, {L"darr", 8595}, {L"harr", 8596},
    {L"crarr", 8629}, {L"lArr", 8656}, {L"uArr", 8657}, {L"rArr", 8658}, {L"dArr", 8659},
    {L"hArr", 8660},
    {L"forall", 8704}, {L"part", 8706}, {L"exist", 8707}, {L"empty", 8709}, {L"nabla", 8711},
    {L"isin", 8712}, {L"notin", 8713}, {L"ni", 8715}, {L"prod", 8719}, {L"sum", 8721},
    {L"minus", 8722}, {L"lowast", 8727}, {L"radic", 8730}, {L"prop", 8733}, {L"infin", 8734},
    {L"ang", 8736}, {L"and", 8743}, {L"or", 8744}, {L"cap", 8745}, {L"cup", 8746},
    {L"int", 8747}, {L"there4", 8756}, {L"sim", 8764}, {L"cong", 8773}, {L"asymp", 8776},
    {L"ne", 8800}, {L"equiv", 8801}, {L"le", 8804}, {L"ge", 8805}, {L"sub", 8834},
    {L"sup", 8835}, {L"nsub", 8836}, {L"sube", 8838}, {L"supe", 8839}, {L"oplus", 8853},
    {L"otimes", 8855}, {L"perp", 8869}, {L"sdot", 8901},
    {L"lceil", 8968}, {L"rceil", 8969}, {L"lfloor", 8970}, {L"rfloor", 8971}, {L"lang", 9001},
    {L"rang", 9002}, {L"loz", 9674}, {L"spades", 9824}, {L"clubs", 9827}, {L"hearts", 9829},
    {L"diams", 9830},
    // Special characters
    {L"quot", 34}, {L"amp", 38}, {L"lt", 60}, {L"gt", 62}, {L"OElig", 338}, {L"oelig", 339},
    {L"Scaron", 352}, {L"scaron", 353}, {L"Yuml", 376}, {L"circ", 710}, {L"tilde", 732},
    {L"ensp", 8194}, {L"emsp", 8195}, {L"thinsp", 8201}, {L"zwnj", 8204}, {L"zwj", 8205},
    {L"lrm", 8206}, {L"rlm", 8207}, {L"ndash", 8211}, {L"mdash", 8212}, {L"lsquo", 8216},
    {L"rsquo", 8217}, {L"sbquo", 8218}, {L"ldquo", 8220}, {L"rdquo", 8221}, {L"bdquo", 8222},
    {L"dagger", 8224}, {L"Dagger", 8225}, {L"permil", 8240}, {L"lsaquo", 8249},
    {L"rsaquo", 8250}, {L"euro", 8364},
};

// Length of the longest name in the table, "thetasym"; a longer candidate is refused without a
// search.
constexpr size_t kLongestEntityName = 8;

// The table sorted by name, built once.
const std::vector<const TEntity*>& SortedEntities()
{
    // A function-local static is built once even when several threads make the first call; it
    // holds pointers into kEntities in name order.
    static const std::vector<const TEntity*> sorted = [] {
        std::vector<const TEntity*> list;
        for (const TEntity& entity : kEntities)
            list.push_back(&entity);
        // Ordering is by code unit and case-sensitive, so "Alpha" and "alpha" stay two entries.
        std::sort(list.begin(), list.end(), [](const TEntity* a, const TEntity* b) { return a->name < b->name; });
        return list;
    }();
    return sorted;
}

const TEntity* FindEntity(std::wstring_view name)
{
    const auto& sorted = SortedEntities();
    // lower_bound gives the first entry not less than the name; the equality test below turns "not
    // found" into null.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [](const TEntity* entity, std::wstring_view n) { return entity->name < n; });
    return (it != sorted.end() && (*it)->name == name) ? *it : nullptr;
}

// DecodeHtmlEntities offers at most 8 characters per reference, "&" and ";" included: "&eacute;"
// and "&#x20AC;" fit, "&thetasym;" does not.
constexpr size_t kEntityWindow = 8;
// A backslash, "u" or "U", and four hex digits.
constexpr size_t kEscapeLength = 6;

bool IsDecimalDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsHexDigit(wchar_t c)
{
    std::uint8_t v = 0;
    // Only the test is wanted; the digit value is discarded.
    return dwnld::HexDigitValue(c, v);
}

// Zero, surrogates and values beyond Unicode cannot stand in a text.
wchar_t SafeChar(std::uint32_t value)
{
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return kReplacementChar;
    return static_cast<wchar_t>(value);
}

bool IsControl(wchar_t c)
{
    const auto v = static_cast<std::uint32_t>(c);
    // C0 controls, DEL and the C1 range; tab and newline count as controls here.
    return v < 0x20 || (v >= 0x7F && v <= 0x9F);
}

bool IsFileNameReserved(wchar_t c)
{
    // "<" and ">" are absent here because MakeFileNameFromTitle handles them in its bracket pass.
    switch (c) {
    case L'\\':
    case L'/':
    case L':':
    case L'*':
    case L'?':
    case L'"':
    case L'|':
        return true;
    default:
        return IsControl(c);
    }
}

} // namespace

size_t GetHtmlEntityCount() { return std::size(kEntities); }

bool DecodeHtmlCharRef(std::wstring_view text, wchar_t& ch, size_t& position)
{
    // Four characters is the shortest possible reference, such as "&lt;" or "&#1;".
    if (text.size() < 4 || text[0] != L'&')
        return false;
    if (text[1] != L'#') {
        // No name holds a ";", so the only candidate is the text up to the
        // first one.
        const size_t semicolon = text.find(L';', 1);
        // semicolon - 1 is the name length: for "&amp;" the ";" is at 4 and the name has 3
        // characters.
        if (semicolon == std::wstring_view::npos || semicolon - 1 > kLongestEntityName)
            return false;
        const TEntity* entity = FindEntity(text.substr(1, semicolon - 1));
        if (entity == nullptr)
            return false;
        ch = entity->ch;
        position = semicolon;
        return true;
    }
    // Finds the ";" no later than index 9, leaving room for at most 7 characters after "&#";
    // "&#12345;" stops at 7.
    size_t p = 2;
    while (p <= 9 && p < text.size() && text[p] != L';')
        ++p;
    // No ";" within reach, or the text ends first.
    if (p > 9 || p >= text.size())
        return false;
    std::uint32_t value = 0;
    if (text[2] == L'x' || text[2] == L'X') {
        // Every character between "x" and ";" must be a hex digit.
        for (size_t i = 3; i < p; ++i) {
            if (!IsHexDigit(text[i]))
                return false;
        }
        std::uint16_t hex = 0;
        // "&#x;" has no digits (p is 3). Within the 8-character window at most 4 hex digits fit.
        // The digits from index 3 to p - 1 are read into a 16-bit number; if ParseHexNumber fails,
        // the text is not a reference.
        if (p < 4 || !dwnld::ParseHexNumber(std::wstring(text.substr(0, p)), 3, p - 1, hex))
            return false;
        value = hex;
    } else {
        // "&#;" holds no number and is not a reference.
        if (p == 2)
            return false;
        for (size_t i = 2; i < p; ++i) {
            if (!IsDecimalDigit(text[i]))
                return false;
        }
        // p is at most 9, so at most 7 digits exist, and 9999999 fits in 32 bits. "&#65;" gives
        // 'A' with position 4; "&#1114112;" is past U+10FFFF and becomes U+FFFD.
        for (size_t i = 2; i < p && i < 2 + 7; ++i)
            value = value * 10 + static_cast<std::uint32_t>(text[i] - L'0');
    }
    ch = SafeChar(value);
    position = p;
    return true;
}

void DecodeHtmlEntities(std::wstring& text)
{
    // Without "&" nothing can decode, and the text is left as it is.
    if (text.find(L'&') == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(text.size());
    // Output goes to a separate string, so the text being read is never changed under the view.
    const std::wstring_view view(text);
    size_t i = 0;
    while (i < view.size()) {
        if (view[i] == L'&') {
            wchar_t ch = 0;
            size_t p = 0;
            // substr shortens the window near the end. On success i moves past the ";": "&amp;x"
            // at 0 gives p = 4, so i becomes 5. On failure the "&" is copied, and scanning resumes
            // at the next character, so "&&amp;" still decodes its second reference.
            if (DecodeHtmlCharRef(view.substr(i, kEntityWindow), ch, p)) {
                out.push_back(ch);
                i += p + 1;
                continue;
            }
        }
        out.push_back(view[i]);
        ++i;
    }
    text.swap(out);
}

void DecodeUnicodeEscapes(std::wstring& text)
{
    if (text.find(L'\\') == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // All six characters must exist before any of them is read.
        if (text[i] == L'\\' && i + kEscapeLength <= text.size() && (text[i + 1] == L'u' || text[i + 1] == L'U') &&
            IsHexDigit(text[i + 2]) && IsHexDigit(text[i + 3]) && IsHexDigit(text[i + 4]) &&
            IsHexDigit(text[i + 5])) {
            std::uint16_t value = 0;
            // The four digits were checked above, so the result is not tested.
            dwnld::ParseHexNumber(text, i + 2, i + 5, value);
            if (value < 256) {
                out.push_back(SafeChar(value));
                i += kEscapeLength;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    text.swap(out);
}

void CollapseBlanks(std::wstring& text)
{
    // In-place compaction: w never passes r, and a space is dropped when the last kept character
    // is already a space. "a   b" becomes "a b", while tabs are kept as they are.
    size_t w = 0;
    for (size_t r = 0; r < text.size(); ++r) {
        if (text[r] == L' ' && w > 0 && text[w - 1] == L' ')
            continue;
        text[w++] = text[r];
    }
    text.resize(w);
}

void CleanHtmlText(std::wstring& text)
{
    if (text.empty())
        return;
    // Escapes come first, so an escaped "&" can start a reference that the next step decodes.
    DecodeUnicodeEscapes(text);
    DecodeHtmlEntities(text);
    util::TrimString(text);
    CollapseBlanks(text);
    util::TrimString(text);
}

void MakeFileNameFromTitle(std::wstring& out, std::wstring_view source)
{
    // An empty source leaves out empty.
    out.clear();
    if (source.empty())
        return;
    std::wstring text(source);
    DecodeUnicodeEscapes(text);
    DecodeHtmlEntities(text);
    // Also drops tabs and newlines, since they fall in IsControl.
    std::erase_if(text, IsFileNameReserved);
    util::TrimString(text);

    // A ">" ends every "<" still open before it: the text from the first of
    // them up to the ">" becomes one blank. A ">" with no "<" before it and
    // a "<" with no ">" after it are dropped.
    out.reserve(text.size());
    // Index in out of the earliest "<" not yet closed by a ">".
    size_t firstOpen = std::wstring::npos;
    for (wchar_t c : text) {
        if (c == L'<') {
            if (firstOpen == std::wstring::npos)
                firstOpen = out.size();
            out.push_back(c);
        } else if (c == L'>') {
            if (firstOpen != std::wstring::npos) {
                // "a<b<c>d": out holds "a<b<c" with firstOpen 1; the ">" cuts it to "a" and adds a
                // blank, so the result is "a d".
                out.resize(firstOpen);
                out.push_back(L' ');
                firstOpen = std::wstring::npos;
            }
        } else {
            out.push_back(c);
        }
    }
    // Only the "<" characters go; the text after them stays, so "a<b" becomes "ab".
    if (firstOpen != std::wstring::npos)
        std::erase(out, L'<');

    while (!out.empty() && out.back() == L'.')
        out.pop_back();
    CollapseBlanks(out);
    util::TrimString(out);
}

std::wstring StripHtmlTags(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    // Nesting depth of "<"; characters are kept only at depth 0, and a ">" is never kept, even at
    // depth 0.
    size_t depth = 0;
    bool pendingBlank = false;
    wchar_t previous = 0;
    for (wchar_t c : text) {
        if (c == L'<') {
            // A tag right after a non-blank asks for one blank before the next kept character.
            // "a<b>c" gives "a c", and "a<b> c" also gives "a c", because the space after ">"
            // serves as the blank. A tag at the very start also asks for a blank, so "<b>x" gives
            // " x".
            pendingBlank = previous != L' ';
            ++depth;
        } else if (c == L'>') {
            if (depth > 0)
                --depth;
        } else if (depth == 0) {
            if (pendingBlank && !(previous == L'>' && c == L' '))
                out.push_back(L' ');
            pendingBlank = false;
            out.push_back(c);
        }
        previous = c;
    }
    return out;
}

} // namespace tarvell::html
