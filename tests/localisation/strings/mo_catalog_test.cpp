/*
 * Tests CMoCatalog, a reader of gettext MO catalogs that keys each translation by the number in
 * its message context and returns it as a wide string. Each test builds MO bytes in memory with
 * the fixture helpers, or writes them to disk, and then parses them with Parse or Load. It checks
 * Find, GetCount and the LoadString buffer rules. WithWord corrupts single header or table words
 * to show that any fault refuses the whole file. A final test compares against real msgfmt output
 * when that tool is installed.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "localisation/strings/mo_catalog.h"
#include "tests/localisation/common/mo_fixture.h"

namespace {

using clipvane_test::BuildMo;
using clipvane_test::MoHeader;
using clipvane_test::MoText;
using tarvell::i18n::CMoCatalog;

// Covers each kind of entry once: the header, numeric-context texts, an empty translation, a
// plural entry with two NUL-separated forms, a context-free entry, a non-numeric context and the
// largest 32-bit id.
std::string SampleCatalog(bool bigEndian = false)
{
    // The plural translation is built with an explicit length of 23, so the embedded NUL and the
    // second form are kept; building it from the literal alone would stop at the first NUL.
    return BuildMo({MoHeader(), MoText(10000, "No more data is available", "Keine weiteren Daten verf\xC3\xBC" "gbar"),
                    MoText(10087, "Invalid URL", "Ung\xC3\xBCltige URL"),
                    MoText(10088, "HTTP connection failed", ""),          // untranslated
                    {"10089\x04" "Failed\0Failures", std::string("Fehler\0Fehler (mehrere)", 23)},
                    {"plain msgid without context", "ohne Kontext"},
                    {"abc\x04" "Non-numeric context", "nicht numerisch"},
                    MoText(4294967295u, "Largest id", "Gr\xC3\xB6\xC3\x9Fte")},
                   bigEndian);
}

TEST(MoCatalog, ReadsBothByteOrders)
{
    // The same expectations must hold for both byte orders, and SCOPED_TRACE shows which one
    // failed.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        auto catalog = CMoCatalog::Parse(SampleCatalog(bigEndian));
        ASSERT_NE(catalog, nullptr);
        ASSERT_NE(catalog->Find(10000), nullptr);
        EXPECT_EQ(*catalog->Find(10000), L"Keine weiteren Daten verf\u00fcgbar");
        EXPECT_EQ(*catalog->Find(10087), L"Ung\u00fcltige URL");
        EXPECT_EQ(catalog->Find(10088), nullptr) << "an empty translation is no text";
        EXPECT_EQ(*catalog->Find(10089), L"Fehler") << "only the first plural form";
        EXPECT_EQ(*catalog->Find(4294967295u), L"Gr\u00f6\u00dfte");
        // The four texts are 10000, 10087, 10089 and 4294967295; 10088 is dropped because its
        // translation is empty.
        EXPECT_EQ(catalog->GetCount(), 4u) << "header and entries without a numeric context are not texts";
    }
}

// LoadStringW's contract: copy what fits, terminate, return the count.
TEST(MoCatalog, LoadStringContract)
{
    // A single ten-character text, so that buffer sizes around 10 reach both sides of the
    // terminator boundary.
    auto catalog = CMoCatalog::Parse(BuildMo({MoText(7, "Ten chars!", "0123456789")}));
    ASSERT_NE(catalog, nullptr);
    struct Case {
        std::uint32_t id;
        int bufferMax;
        int expected;
        const wchar_t* text;
    };
    // Traced: 11 slots hold 10 characters plus the terminator and return 10; 10 slots leave room
    // for 9 and return "012345678"; 1 slot holds only the terminator and returns 0; the unknown id
    // 8 returns 0 but still terminates the buffer.
    const Case cases[] = {
        {7, 11, 10, L"0123456789"}, {7, 100, 10, L"0123456789"}, {7, 10, 9, L"012345678"},
        {7, 2, 1, L"0"},            {7, 1, 0, L""},             {8, 100, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << "/" << c.bufferMax);
        // The '#' fill makes a missing terminator show up as trailing '#' in the compared string.
        std::vector<wchar_t> buffer(128, L'#');
        EXPECT_EQ(catalog->LoadString(c.id, buffer.data(), c.bufferMax), c.expected);
        EXPECT_EQ(std::wstring(buffer.data()), c.text);
    }
    // With a size of 0, nothing may be written, not even a terminator, so "xyz" must survive.
    wchar_t untouched[4] = {L'x', L'y', L'z', L'\0'};
    EXPECT_EQ(catalog->LoadString(7, untouched, 0), 0);
    EXPECT_EQ(std::wstring(untouched), L"xyz");
    EXPECT_EQ(catalog->LoadString(7, nullptr, 10), 0);
}

// Writes value low byte first over the four bytes at offset and returns the changed copy; offset +
// 4 must not exceed the size, because operator[] is unchecked.
std::string WithWord(std::string bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Any fault refuses the whole file, so that no half-read catalog is used.
TEST(MoCatalog, RefusesBrokenFiles)
{
    const std::string good = BuildMo({MoHeader(), MoText(1, "One", "Eins"), MoText(2, "Two", "Zwei")});
    ASSERT_NE(CMoCatalog::Parse(good), nullptr);
    // Layout (two entries plus header, sorted: header, "1\4One", "2\4Two"):
    // originals at 28, translations at 52, strings from 76.
    struct Case {
        const char* what;
        std::string bytes;
    };
    // MO header words: count at 8, original-table offset at 12, translation-table offset at 16.
    // Table entries are 8 bytes (length, then offset), so 28 + 8 is the length of the second
    // original and 52 + 12 is the offset of the second translation. Adding the table size to
    // 0xFFFFFFF8 overflows 32 bits. The 27-byte cut is one byte short of the 28-byte header.
    const Case cases[] = {
        {"empty", ""},
        {"cut header", good.substr(0, 27)},
        {"wrong magic", WithWord(good, 0, 0x12345678u)},
        {"major revision 2", WithWord(good, 4, 0x00020000u)},
        {"entry count beyond the file", WithWord(good, 8, 0x10000000u)},
        {"original table beyond the file", WithWord(good, 12, static_cast<std::uint32_t>(good.size()))},
        {"translation table wraps around", WithWord(good, 16, 0xFFFFFFF8u)},
        {"string length beyond the file", WithWord(good, 28 + 8, 0x7FFFFFFFu)},
        {"string offset beyond the file", WithWord(good, 52 + 12, static_cast<std::uint32_t>(good.size()))},
        {"cut strings", good.substr(0, good.size() - 3)},
        {"overlong UTF-8", BuildMo({MoText(1, "One", "\xC0\xAF")})},
        {"UTF-16 surrogate in UTF-8", BuildMo({MoText(1, "One", "\xED\xA0\x80")})},
        {"cut UTF-8 sequence", BuildMo({MoText(1, "One", "Gr\xC3")})},
        {"above U+10FFFF", BuildMo({MoText(1, "One", "\xF4\x90\x80\x80")})},
        {"bad UTF-8 in the English text", BuildMo({MoText(1, "\xFF", "Eins")})},
        {"other charset", BuildMo({MoHeader("ISO-8859-1"), MoText(1, "One", "Eins")})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMoCatalog::Parse(c.bytes), nullptr) << c.what;
}

TEST(MoCatalog, OverlongTextIsLeftOut)
{
    // A text of exactly kMaxTextLength is kept; one character more drops only that entry, and the
    // catalog still parses, unlike the faults that refuse the whole file.
    const std::string longest(CMoCatalog::kMaxTextLength, 'a');
    auto catalog = CMoCatalog::Parse(BuildMo({MoText(1, "Longest", longest), MoText(2, "Too long", longest + "a")}));
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(catalog->Find(1), nullptr);
    EXPECT_EQ(catalog->Find(1)->size(), CMoCatalog::kMaxTextLength);
    EXPECT_EQ(catalog->Find(2), nullptr);
}

// Load reports an outcome through status: a missing path and a directory give different nonzero
// values, and success sets it to 0.
TEST(MoCatalog, LoadRefusesWhatIsNoFile)
{
    clipvane_test::CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::uint32_t status = 0;
    EXPECT_EQ(CMoCatalog::Load(folder.WidePath() + L"/missing.mo", &status), nullptr);
    EXPECT_EQ(status, 2u);
    // A directory with a .mo name must be refused even though the path exists.
    std::filesystem::create_directory(folder.Path() / "dir.mo");
    EXPECT_EQ(CMoCatalog::Load(folder.WidePath() + L"/dir.mo", &status), nullptr);
    EXPECT_EQ(status, 13u);
    clipvane_test::WriteBytes(folder.Path() / "good.mo", BuildMo({MoText(5, "Five", "F\xC3\xBCnf")}));
    auto catalog = CMoCatalog::Load(folder.WidePath() + L"/good.mo", &status);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(*catalog->Find(5), L"F\u00fcnf");
}

// The build compiles the catalogs with msgfmt; its output must read the same.
TEST(MoCatalog, ReadsMsgfmtOutput)
{
    // std::system returns nonzero when the shell cannot run msgfmt, and the test is then skipped
    // instead of failing.
    if (std::system("msgfmt --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "msgfmt is not installed";
    clipvane_test::CTempFolder folder;
    const std::filesystem::path po = folder.Path() / "de.po";
    {
        std::ofstream f(po);
        // The header declares UTF-8 so the catalog passes the charset check; the third entry is
        // marked fuzzy.
        f << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgctxt \"10087\"\nmsgid \"Invalid URL\"\nmsgstr \"Ung\xC3\xBCltige URL\"\n\n"
             "msgctxt \"10064\"\nmsgid \"Unknown URL\"\nmsgstr \"Unbekannte URL\"\n\n"
             "#, fuzzy\nmsgctxt \"10065\"\nmsgid \"URL is not defined\"\nmsgstr \"Unfertig\"\n";
    }
    for (const char* endianness : {"little", "big"}) {
        SCOPED_TRACE(endianness);
        const std::filesystem::path mo = folder.Path() / (std::string(endianness) + ".mo");
        const std::string command = "msgfmt --endianness=" + std::string(endianness) + " -o '" + mo.string() +
                                    "' '" + po.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Load takes a wide path, so the UTF-8 path is converted first.
        auto catalog = CMoCatalog::Load(tarvell::util::Utf8ToWide(mo.string()));
        ASSERT_NE(catalog, nullptr);
        EXPECT_EQ(*catalog->Find(10087), L"Ung\u00fcltige URL");
        EXPECT_EQ(*catalog->Find(10064), L"Unbekannte URL");
        EXPECT_EQ(catalog->Find(10065), nullptr) << "msgfmt leaves fuzzy entries out";
    }
}

} // namespace
