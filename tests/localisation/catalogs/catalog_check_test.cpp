// The catalog check must itself catch each kind of broken translation, or a
// passing catalog test would prove nothing.

#include <gtest/gtest.h>

#include "tests/localisation/catalogs/catalog_check.h"
#include "tests/localisation/catalogs/po_file.h"

using namespace catalogs;

namespace {

// A German header with the Language and charset lines that CheckCatalog reads. The escaped \n
// inside each quoted line becomes a newline when parsed, and GetHeaderField splits the fields on
// those newlines.
const char kHeaderDe[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Language: de_DE\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// A three-entry template whose third text has two "{#}" marks, so the placeholder cases have marks
// to lose.
const char kTemplate[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "msgctxt \"100002\"\n"
    "msgid \"Output Directory\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgctxt \"100226\"\n"
    "msgid \"View Log File\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgctxt \"100607\"\n"
    "msgid \"Remaining time: {#} minutes {#} seconds\"\n"
    "msgstr \"\"\n";

// Builds one PO entry preceded by a blank line, which ends the entry before it. comment must carry
// its own trailing newline, as "#, fuzzy\n" does.
std::string Entry(const std::string& id, const std::string& msgid, const std::string& msgstr,
                  const std::string& comment = "")
{
    return "\n" + comment + "msgctxt \"" + id + "\"\nmsgid \"" + msgid + "\"\nmsgstr \"" + msgstr + "\"\n";
}

// Valid translations of the three template ids; each case below swaps at most one of them for a
// faulty version, or adds or drops whole entries.
const std::string kGood1 = Entry("100002", "Output Directory", "Ausgabeordner");
const std::string kGood2 = Entry("100226", "View Log File", "Protokolldatei anzeigen");
const std::string kGood3 = Entry("100607", "Remaining time: {#} minutes {#} seconds",
                                 "Verbleibende Zeit: {#} Minuten {#} Sekunden");

// Parses the template and fails the current test if it breaks any rule, so a fault in kTemplate is
// not mistaken for a catalog fault.
TextTable Template()
{
    TextTable texts;
    const auto problems = CheckTemplate(ParsePo(kTemplate), texts);
    EXPECT_TRUE(problems.empty());
    return texts;
}

}  // namespace

TEST(CatalogCheck, CompleteCatalogPasses)
{
    const auto problems =
        CheckCatalog(Template(), ParsePo(kHeaderDe + kGood1 + kGood2 + kGood3), "de_DE");
    // gtest evaluates the streamed problems.front() only when the expectation fails, which is
    // exactly when the vector is non-empty.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(CatalogCheck, EachKindOfFaultIsReported)
{
    // Each case is one catalog text with a single fault, plus a fragment that must occur in at
    // least one problem line. Any other problems the case raises are not checked.
    struct Case {
        const char* name;
        std::string text;
        const char* expected;  // part of the problem line
    } cases[] = {
        {"missing id", kHeaderDe + kGood1 + kGood3, "100226 (\"View Log File\") is missing"},
        {"extra id", kHeaderDe + kGood1 + kGood2 + kGood3 + Entry("100999", "X", "Y"),
         "not in the template"},
        {"duplicate id", kHeaderDe + kGood1 + kGood2 + kGood3 + kGood1, "duplicate id"},
        {"changed msgid",
         kHeaderDe + Entry("100002", "Output directory", "Ausgabeordner") + kGood2 + kGood3,
         "msgid differs"},
        {"fuzzy entry",
         kHeaderDe + Entry("100002", "Output Directory", "Ausgabeordner", "#, fuzzy\n") + kGood2 +
             kGood3,
         "marked fuzzy"},
        {"fuzzy among other flags",
         kHeaderDe + Entry("100002", "Output Directory", "Ausgabeordner", "#. note\n#, c-format, fuzzy\n") +
             kGood2 + kGood3,
         "marked fuzzy"},
        {"empty msgstr", kHeaderDe + Entry("100002", "Output Directory", "") + kGood2 + kGood3,
         "msgstr is empty"},
        {"mark dropped",
         kHeaderDe + kGood1 + kGood2 +
             Entry("100607", "Remaining time: {#} minutes {#} seconds", "Verbleibend: {#} Minuten"),
         "1 {#} marks"},
        {"mistyped mark",
         kHeaderDe + kGood1 + kGood2 +
             Entry("100607", "Remaining time: {#} minutes {#} seconds", "Noch {#} Minuten {# } Sekunden"),
         "1 {#} marks"},
        {"colon added", kHeaderDe + Entry("100002", "Output Directory", "Ausgabeordner:") + kGood2 + kGood3,
         "colon"},
        {"link markup added",
         kHeaderDe + kGood1 + Entry("100226", "View Log File", "<a>Protokolldatei anzeigen</a>") + kGood3,
         "link markup"},
        {"trailing blank", kHeaderDe + Entry("100002", "Output Directory", "Ausgabeordner ") + kGood2 + kGood3,
         "blanks"},
        {"wrong language", std::string(kHeaderDe).replace(std::string(kHeaderDe).find("de_DE"), 5, "de_AT") +
                               kGood1 + kGood2 + kGood3,
         "expected 'de_DE'"},
        {"no header", kGood1 + kGood2 + kGood3, "header entry"},
        {"not UTF-8", kHeaderDe + Entry("100002", "Output Directory", "Ausgabe\xC3(") + kGood2 + kGood3,
         "not valid UTF-8"},
        {"obsolete entry", kHeaderDe + kGood1 + kGood2 + kGood3 + "\n#~ msgctxt \"5\"\n#~ msgid \"Old\"\n",
         "obsolete"},
        {"id not a number", kHeaderDe + kGood1 + kGood2 + kGood3 + Entry("0100", "X", "Y"),
         "decimal string id"},
        {"unterminated string",
         kHeaderDe + kGood1 + kGood2 + kGood3 + "\nmsgctxt \"1\"\nmsgid \"A\"\nmsgstr \"B\n",
         "msgstr: expected a string in double quotes"},
    };
    // The template is parsed once and shared by all cases; CheckCatalog takes it by const
    // reference.
    const TextTable texts = Template();
    for (const auto& c : cases) {
        // Every case is checked against de_DE, so the "wrong language" case, whose header names
        // de_AT, yields "expected 'de_DE'". "0100" fails through ParseId's leading-zero rule.
        const auto problems = CheckCatalog(texts, ParsePo(c.text), "de_DE");
        bool found = false;
        // Substring match. "1 {#} marks" hits the line "msgstr has 1 {#} marks, the English text
        // 2", which both the dropped and the mistyped mark produce, because "{# }" is not counted
        // as a mark.
        for (const auto& p : problems)
            found = found || p.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": no problem mentions '" << c.expected << "'";
    }
}

TEST(PoReader, JoinsContinuationLinesAndDecodesEscapes)
{
    // The first entry's msgid starts empty and is filled by the two continuation lines. The second
    // entry follows a msgstr with no blank line, so its msgctxt closes the first entry.
    const PoFile f = ParsePo(
        "# comment\n"
        "msgctxt \"12\"\n"
        "msgid \"\"\n"
        "\"Say \\\"hi\\\"\\n\"\n"
        "\"tab\\there \\\\ \\x41\\101\"\n"
        "msgstr \"a\"\n"
        "\"b\"\n"
        "msgctxt \"13\"\n"
        "msgid \"next\"\n"
        "msgstr \"entry without a blank line before it\"\n");
    ASSERT_TRUE(f.errors.empty()) << f.errors.front();
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_EQ(f.entries[0].context, "12");
    // The hex and the octal escape at the end each yield one 'A', which is why the expected text
    // ends in two of them.
    EXPECT_EQ(f.entries[0].msgid, "Say \"hi\"\ntab\there \\ AA");
    ASSERT_EQ(f.entries[0].msgstr.size(), 1u);
    EXPECT_EQ(f.entries[0].msgstr[0], "ab");
    // An entry's line is that of its msgctxt; the comment before it does not set it, so it is 2.
    EXPECT_EQ(f.entries[0].line, 2);
    EXPECT_EQ(f.entries[1].msgid, "next");
    // MoKey joins context and msgid with a \x04 byte, the key form that ReadMoFile's map is
    // searched by.
    EXPECT_EQ(MoKey(f.entries[1]), std::string("13\x04next"));
}

TEST(PoReader, RejectsMalformedInput)
{
    // Each text must produce at least one error. For example, a lone msgid is reported by Finish
    // as an entry without msgstr, and msgstr[0] is misplaced because no msgid_plural set
    // hasPlural.
    const char* cases[] = {
        "msgid \"a\"\n",                          // no msgstr
        "msgstr \"a\"\n",                         // no msgid
        "msgid \"a\nmsgstr \"b\"\n",              // unterminated string
        "msgid \"a\\q\"\nmsgstr \"b\"\n",         // unknown escape
        "msgid \"a\" \"b\"\nmsgstr \"c\"\n",      // quote inside a string
        "msgid \"a\"\nmsgfoo \"b\"\n",            // unknown keyword
        "\"orphan\"\nmsgid \"a\"\nmsgstr \"b\"\n",  // string without keyword
        "msgid \"a\"\nmsgstr[0] \"b\"\n",         // plural form without msgid_plural
    };
    for (const char* text : cases)
        EXPECT_FALSE(ParsePo(text).errors.empty()) << text;
}

TEST(MoReader, RejectsDamagedFiles)
{
    // A catalog of one entry: key "k", value "v".
    std::string mo(28 + 16 + 4, '\0');
    // Writes v as four little-endian bytes, the order that ReadMoFile accepts without swapping.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mo[at + i] = char(v >> (8 * i));
    };
    // The header holds the magic, then one string at 8, the key table at 28 (offset 12) and the
    // value table at 36 (offset 16). Each table slot is a length and an offset: here 1 byte at 44
    // ("k") and 1 byte at 46 ("v"), and the zero bytes at 45 and 47 end the strings.
    put(0, 0x950412de);
    put(8, 1);
    put(12, 28);
    put(16, 36);
    put(28, 1);
    put(32, 44);
    put(36, 1);
    put(40, 46);
    mo[44] = 'k';
    mo[46] = 'v';
    std::map<std::string, std::string> out;
    std::string error;
    ASSERT_TRUE(ReadMoFile(mo, out, error)) << error;
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"k", "v"}}));

    // Each copy breaks one thing: a magic matching neither byte order, a file under the 28-byte
    // header, a value offset beyond the 48 bytes, and a value not followed by a NUL.
    std::string badMagic = mo;
    badMagic[0] = 0;
    std::string shortFile = mo.substr(0, 20);
    std::string pastEnd = mo;
    pastEnd[40] = char(200);  // value offset beyond the end
    std::string noNul = mo;
    noNul[47] = 'x';  // value runs into the next byte instead of ending
    for (const auto* bad : {&badMagic, &shortFile, &pastEnd, &noNul})
        EXPECT_FALSE(ReadMoFile(*bad, out, error));
}

TEST(Utf8, AcceptsTextAndRejectsBrokenSequences)
{
    // Each rejected input fails a different branch of IsValidUtf8: the length check, the kMin
    // test, the surrogate range and the 0x10FFFF limit.
    EXPECT_TRUE(IsValidUtf8("Français, Русский, Svenska åäö"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));              // cut sequence
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong '/'
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}
