#pragma once
// The grammar of the video site's stream map, shared by the answer parser and
// the watch-page parser so that one map gives the same files on both paths.
//
// A map comes in two forms: the query form ("fmt_stream_map=" with encoded
// fields) and the JSON form ("fmt_stream_map": "..."). A map is a list of
// entries, an entry a list of fields "key=value". Keys count only where a
// field begins and when one of the equals forms "=", "%3d" or "\u003d"
// follows them; keys and list texts compare A-Z without case.
//
// The scanner only finds bounds and raw values; what a parser makes of the
// fields (which it requires, how often it decodes them) stays its own. It
// reads its owner's stop flag at every position and gives up once it is set.
// Not locked: it lives on the parsing thread only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/dwnld/parser_base.h"

namespace tarvell::dwnld::youtube {

// The frame size of a stream number (itag). False, outputs untouched, for an
// itag the table does not name, including every itag outside 5..102.
bool GetFrameSizeByItag(int itag, int& width, int& height);

using TTextList = std::vector<std::wstring_view>;

// Letters A-Z compare without case, everything else exactly. The token must
// lie wholly before `end`.
bool MatchAt(std::wstring_view text, std::size_t pos, std::size_t end, std::wstring_view token);
// Length of the first text of the list that begins at pos, 0 when none.
std::size_t MatchList(std::wstring_view text, std::size_t pos, std::size_t end, const TTextList& list);
// Length of the equals form at pos ("=", "%3d", "\u003d"), 0 when none.
std::size_t EqualsFormAt(std::wstring_view text, std::size_t pos, std::size_t end);

// Leading white space and a sign allowed, stops at the first non-digit, 0
// without digits, limited to the 32-bit signed range.
int ReadDecimal(std::wstring_view text);

// How "+" is read while percent-decoding a value.
enum class TPlus {
    Keep,      // a character of its own
    FirstPass, // a space in the first pass only: a form-encoded value
    EveryPass, // a space in every pass: form-encoded at every level
};
// Percent-decodes in up to `passes` passes; a pass runs only when the one
// before it decoded something.
std::wstring DecodeValue(const std::wstring& raw, int passes, TPlus plus);
// The same for an address: "+" stays, and an encoded byte that is not part
// of valid UTF-8 stays encoded as it came, so the address can be fetched.
std::wstring DecodeAddress(const std::wstring& raw, int passes);

struct TStreamMapEnd {
    std::wstring_view text;
    bool endsMap;
};

// One form of the map: its entry ends and field ends.
struct TStreamMapForm {
    std::vector<TStreamMapEnd> entryEnds;
    TTextList fieldEnds;
};

// Where a map stands in the text: [begin, end), read with `form`.
struct TStreamMap {
    std::size_t begin = 0;
    std::size_t end = 0;
    const TStreamMapForm* form = nullptr;
};

class CStreamMapScanner {
public:
    // Where the query form stands. In an answer the map is one form-encoded
    // value, so a raw "&" ends it too; in a page it may hold raw "&" between
    // its fields.
    enum class TQueryContext { Answer, Page };

    CStreamMapScanner(std::wstring_view text, const CParserBase& owner) : m_text(text), m_owner(owner) {}

    // The map after the first "fmt_stream_map=" (also where it ends a longer
    // key name). Only the first occurrence counts.
    bool FindQueryMap(TQueryContext context, TStreamMap& map) const;
    // The first "fmt_stream_map": whose value, after white space, is a JSON
    // string; the map is that string's content, up to its closing quote.
    bool FindJsonMap(TStreamMap& map) const;

    // Calls onEntry(begin, end) for each entry of the map in order. An entry
    // ends at the first entry end at least 3 characters after its start, or
    // with the map; an end marked so ends the map. False when stopped.
    template <typename F>
    bool ForEachEntry(const TStreamMap& map, F&& onEntry) const
    {
        std::size_t s = map.begin;
        while (s < map.end && map.end - s >= 3) {
            if (IsStopped())
                return false;
            std::size_t e = s + 3;
            const TStreamMapEnd* found = nullptr;
            for (; e < map.end; ++e) {
                if (IsStopped())
                    return false;
                found = EntryEndAt(*map.form, e, map.end);
                if (found != nullptr)
                    break;
            }
            onEntry(s, e);
            if (found == nullptr || found->endsMap)
                break;
            s = e + found->text.size();
        }
        return !IsStopped();
    }

    // The value of the first field `key` in [from, end) that begins where a
    // field begins (at `from` or right after a field end), so the same name
    // inside another field's value is not taken. keyAt is where the key
    // stands. False when there is none or when stopped.
    bool FindFieldValue(const TStreamMap& map, std::size_t from, std::size_t end, std::wstring_view key,
                        std::wstring& value, std::size_t* keyAt = nullptr) const;

    // Collects characters from `from` until a text of `ends` begins or `end`
    // is reached; an empty value counts. False when stopped.
    bool ReadValue(std::size_t from, std::size_t end, const TTextList& ends, std::wstring& value) const;

    bool IsStopped() const { return m_owner.IsStopped(); }
    std::wstring_view Text() const { return m_text; }

    static const TStreamMapForm& QueryForm();
    static const TStreamMapForm& JsonForm();

private:
    const TStreamMapEnd* EntryEndAt(const TStreamMapForm& form, std::size_t pos, std::size_t end) const;

    std::wstring_view m_text;
    const CParserBase& m_owner;
};

} // namespace tarvell::dwnld::youtube
