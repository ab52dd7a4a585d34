/*
 * Checks parsed PO data against the catalog rules. CheckTemplate turns the English template into a
 * TextTable of numeric id to English text and lists every rule the template breaks. CheckCatalog
 * then measures one translation's PoFile against that table. Both start from the reader's own
 * errors, require the first entry to pass IsHeader, and skip that entry by address when walking
 * the rest. Problems pile up as readable lines instead of stopping at the first one, so a single
 * run reports every fault. CheckTemplate must run first, because CheckCatalog knows only the ids
 * and texts it filled in.
 */
#include "tests/localisation/catalogs/catalog_check.h"

#include <set>

namespace catalogs {

namespace {

// Accepts only 1 to 10 ASCII digits with no leading zero, so "0", "0100" and "+5" all fail. The
// value is built in 64 bits so that ten digits such as "4294967296" can be compared with the
// 32-bit limit instead of wrapping. id is written only on success.
bool ParseId(const std::string& s, uint32_t& id)
{
    if (s.empty() || s.size() > 10 || s[0] == '0')
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    id = static_cast<uint32_t>(v);
    return true;
}

// Braces that are not part of a "{#}" mark: a mistyped mark ("{# }", "{1}")
// would be shown to the user as it stands.
int CountStrayBraces(const std::string& s)
{
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Skipping the two remaining characters of a "{#}" keeps its braces out of the count. "{#
        // }" is not matched here, so both of its braces count as stray.
        if (s.compare(i, 3, "{#}") == 0) {
            i += 2;
            continue;
        }
        if (s[i] == '{' || s[i] == '}')
            ++n;
    }
    return n;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Labels a problem by the entry's starting line and its msgctxt as read, so it still works for
// entries whose id failed to parse.
std::string Where(const PoEntry& e)
{
    return "line " + std::to_string(e.line) + ", id " + (e.hasContext ? e.context : "(none)");
}

// With no header first, reports it and returns false with header left null. Otherwise header
// points at the first entry, and a problem is added only when its Content-Type lacks the exact
// text "charset=UTF-8"; a lower-case "utf-8" does not match.
bool CheckHeader(const PoFile& po, std::vector<std::string>& problems, const PoEntry*& header)
{
    header = nullptr;
    if (po.entries.empty() || !po.entries.front().IsHeader()) {
        problems.push_back("the header entry (msgid \"\") must come first");
        return false;
    }
    header = &po.entries.front();
    const std::string type = GetHeaderField(*header, "Content-Type");
    if (type.find("charset=UTF-8") == std::string::npos)
        problems.push_back("the header must declare charset=UTF-8, not '" + type + "'");
    return true;
}

}  // namespace

// Counts non-overlapping occurrences, resuming the search three characters past each hit: "{#}{#}"
// gives 2 and "{# }" gives 0.
int CountPlaceholders(const std::string& s)
{
    int n = 0;
    for (size_t at = s.find("{#}"); at != std::string::npos; at = s.find("{#}", at + 3))
        ++n;
    return n;
}

std::vector<std::string> CheckTemplate(const PoFile& pot, TextTable& texts)
{
    // Reader errors come first, so a malformed template still reports them along with the rule
    // checks.
    std::vector<std::string> problems = pot.errors;
    texts.clear();
    if (pot.obsoleteLines > 0)
        problems.push_back("the template holds obsolete (#~) lines");
    const PoEntry* header = nullptr;
    CheckHeader(pot, problems, header);
    for (const auto& e : pot.entries) {
        if (&e == header)
            continue;
        uint32_t id = 0;
        // An entry without a usable id is reported once and skipped, since neither the later
        // checks nor the table can key it.
        if (!e.hasContext || !ParseId(e.context, id)) {
            problems.push_back(Where(e) + ": msgctxt must be a decimal string id");
            continue;
        }
        if (e.msgid.empty())
            problems.push_back(Where(e) + ": empty English text");
        if (!IsValidUtf8(e.msgid))
            problems.push_back(Where(e) + ": English text is not valid UTF-8");
        if (e.hasPlural || e.msgstr.size() != 1 || !e.msgstr[0].empty())
            problems.push_back(Where(e) + ": a template entry has one empty msgstr");
        // emplace keeps the first text for a repeated id; the later one is only reported.
        if (!texts.emplace(id, e.msgid).second)
            problems.push_back(Where(e) + ": duplicate id");
    }
    if (texts.empty())
        problems.push_back("the template holds no texts");
    return problems;
}

std::vector<std::string> CheckCatalog(const TextTable& texts, const PoFile& po,
                                      const std::string& language)
{
    std::vector<std::string> problems = po.errors;
    if (po.obsoleteLines > 0)
        problems.push_back("obsolete (#~) lines are left in the catalog");
    const PoEntry* header = nullptr;
    // Language is compared exactly, so "de_AT" fails when "de_DE" is expected. A fuzzy header is
    // refused like a fuzzy entry. Both checks need the pointer that CheckHeader set.
    if (CheckHeader(po, problems, header)) {
        const std::string lang = GetHeaderField(*header, "Language");
        if (lang != language)
            problems.push_back("the header names Language '" + lang + "', expected '" + language + "'");
        if (header->IsFuzzy())
            problems.push_back("the header is marked fuzzy");
    }
    // Ids accepted so far; each template id absent from this set at the end is reported as
    // missing.
    std::set<uint32_t> seen;
    for (const auto& e : po.entries) {
        if (&e == header)
            continue;
        uint32_t id = 0;
        if (!e.hasContext || !ParseId(e.context, id)) {
            problems.push_back(Where(e) + ": msgctxt must be a decimal string id");
            continue;
        }
        // A repeated id is reported and its text left unchecked, so only the first occurrence is
        // compared with the template.
        if (!seen.insert(id).second) {
            problems.push_back(Where(e) + ": duplicate id");
            continue;
        }
        const auto t = texts.find(id);
        if (t == texts.end()) {
            problems.push_back(Where(e) + ": id is not in the template");
            continue;
        }
        const std::string& en = t->second;
        if (e.msgid != en)
            problems.push_back(Where(e) + ": msgid differs from the template's \"" + en + "\"");
        if (e.IsFuzzy())
            problems.push_back(Where(e) + ": entry is marked fuzzy");
        // Plural entries or entries with several msgstr values end the checks here, because the
        // comparisons below work on a single msgstr[0].
        if (e.hasPlural || e.msgstr.size() != 1) {
            problems.push_back(Where(e) + ": plural forms are not used by the program");
            continue;
        }
        const std::string& tr = e.msgstr[0];
        // Stopping on an empty msgstr also guarantees that tr.front() and tr.back() below have a
        // character to read.
        if (tr.empty()) {
            problems.push_back(Where(e) + ": msgstr is empty");
            continue;
        }
        if (!IsValidUtf8(tr))
            problems.push_back(Where(e) + ": msgstr is not valid UTF-8");
        // Example: the English "Remaining time: {#} minutes {#} seconds" has 2 marks and
        // "Verbleibend: {#} Minuten" has 1, giving "msgstr has 1 {#} marks, the English text 2".
        if (CountPlaceholders(tr) != CountPlaceholders(en))
            problems.push_back(Where(e) + ": msgstr has " + std::to_string(CountPlaceholders(tr)) +
                               " {#} marks, the English text " + std::to_string(CountPlaceholders(en)));
        if (CountStrayBraces(tr) != CountStrayBraces(en))
            problems.push_back(Where(e) + ": msgstr has braces that are not a {#} mark");
        // A trailing colon or link markup is refused only when the English text has none, so a
        // text that carries them in English may keep them.
        if (EndsWith(tr, ":") && !EndsWith(en, ":"))
            problems.push_back(Where(e) + ": msgstr ends in a colon; the program adds it where needed");
        if ((tr.find("<a") != std::string::npos || tr.find("</a>") != std::string::npos) &&
            en.find("<a") == std::string::npos)
            problems.push_back(Where(e) + ": msgstr holds link markup; the program adds it");
        // Only the first and last characters are compared. "Ausgabeordner " ends in a blank while
        // "Output Directory" does not, so it is reported; inner spacing is not checked.
        if (IsBlank(tr.front()) != IsBlank(en.front()) || IsBlank(tr.back()) != IsBlank(en.back()))
            problems.push_back(Where(e) + ": msgstr begins or ends with blanks unlike the English text");
    }
    // Runs after the loop so that every template id absent from the catalog is listed, in
    // ascending order because TextTable is a std::map.
    for (const auto& [id, en] : texts)
        if (!seen.count(id))
            problems.push_back("id " + std::to_string(id) + " (\"" + en + "\") is missing");
    return problems;
}

}  // namespace catalogs
