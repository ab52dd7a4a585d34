#pragma once

// A small reader of the gettext PO and MO files our catalogs are made of, used
// by the catalog checks. It reads what our catalogs use (msgctxt, msgid,
// msgid_plural, msgstr, msgstr[n], multi-line strings with C escapes, flag
// comments) and reports anything else as an error rather than guessing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace catalogs {

struct PoEntry {
    int line = 0;                  // line of the entry's first keyword
    bool hasContext = false;
    std::string context;
    std::string msgid;
    bool hasPlural = false;
    std::string msgidPlural;
    std::vector<std::string> msgstr;  // [0] for a plain entry; one per form for plurals
    std::vector<std::string> flags;   // from "#," comments
    bool IsFuzzy() const;
    bool IsHeader() const { return !hasContext && msgid.empty(); }
};

struct PoFile {
    std::vector<PoEntry> entries;
    std::vector<std::string> errors;  // syntax errors, each with its line
    int obsoleteLines = 0;            // "#~" lines: entries that msgfmt skips
};

// Parses PO text; never throws, problems go into errors.
PoFile ParsePo(const std::string& text);

// Reads and parses a file; a file that cannot be read gives one error.
PoFile ReadPoFile(const std::string& path);

// The value of a header field ("Language", "Content-Type"...), empty when absent.
std::string GetHeaderField(const PoEntry& header, const std::string& name);

// Reads a compiled MO catalog into key -> translation, the key being
// "context\x04msgid" for entries with a context. Checks the magic number, the
// revision and that every string lies inside the file; false with a reason
// otherwise.
bool ReadMoFile(const std::string& bytes, std::map<std::string, std::string>& out,
                std::string& error);

// The MO key of a PO entry.
std::string MoKey(const PoEntry& e);

bool IsValidUtf8(const std::string& s);

}  // namespace catalogs
