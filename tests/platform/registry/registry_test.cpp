/*
 * Tests the .reg text helpers and CRegistryKey, which keeps a key's values in
 * TARVELL/Clipvane/settings.reg under a root folder. FormatRegText and ParseRegText are checked
 * for byte-exact round trips, the exact export layout, and tolerant reading of hand-edited and
 * UTF-16 files. The RegistryKeyTest fixture gives each test a new mkdtemp root. The keyed tests
 * then create, open, write and flush keys, and inspect the file's permissions, the status codes
 * and what survives a failed rewrite.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs/atomic_file.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry_key.h"
#include "tests/support/write_limit.h"

using namespace tarvell::sys;

namespace {

const std::wstring kKey = L"SOFTWARE\\TARVELL\\Clipvane";
const std::wstring kFullKey = L"HKEY_CURRENT_USER\\SOFTWARE\\TARVELL\\Clipvane";

// Packs v as four little-endian bytes, the form dword values take in TRegistryValue data;
// Dword(10) is 0a,00,00,00.
std::vector<std::uint8_t> Dword(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the entries other than . and .. in a folder, or returns 0 if it cannot be opened. A count
// of 1 shows that a failed write left nothing beside settings.reg.
int CountEntries(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                ++count;
        }
        closedir(dir);
    }
    return count;
}

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/registry.XXXXXX";
        // Asserting here stops the test when no root folder could be made, so no test runs against
        // a bad path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        // Restores write permission first, because AFailedWriteKeepsTheOldFile sets the folder to
        // 0500, and an assertion can stop it before it resets. A read-only folder would keep rm
        // -rf from deleting the file inside.
        chmod((m_root + "/TARVELL/Clipvane").c_str(), 0700);
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    // The folder and file where CRegistryKey keeps kKey beneath m_root, as these tests expect.
    std::string Folder() const { return m_root + "/TARVELL/Clipvane"; }
    std::string File() const { return Folder() + "/settings.reg"; }

    std::string m_root;
};

} // namespace

TEST(RegTextTest, EveryKindOfValueComesBackByteForByte)
{
    // Includes inner nulls, an odd byte count, a lone surrogate, a short dword, empty data and the
    // empty default name. Each must come back with the same name, type and bytes.
    const std::vector<TRegistryValue> values = {
        {L"Plain", kRegSz, RegStringBytes(L"C:\\Videos \"quoted\"")},
        {L"Unicode", kRegSz, RegStringBytes(L"\u00e9\u4e2d\U0001F600")},
        {L"Empty", kRegSz, RegStringBytes(L"")},
        {L"Lines", kRegSz, RegStringBytes(L"one\r\ntwo")},
        {L"InnerNull", kRegSz, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},
        {L"OddSize", kRegSz, {0x41, 0, 0}},
        {L"LoneSurrogate", kRegSz, {0x00, 0xD8, 0x41, 0x00, 0, 0}},
        {L"Expand", kRegExpandSz, RegStringBytes(L"%HOME%")},
        {L"Number", kRegDword, Dword(0xDEADBEEF)},
        {L"ShortDword", kRegDword, {1, 2}},
        {L"Binary", kRegBinary, {0, 1, 0xFF}},
        {L"NoData", kRegNone, {}},
        {L"Qword", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"", kRegSz, RegStringBytes(L"default")},
        {L"Name \"with\" \\ marks", kRegDword, Dword(1)},
    };
    const std::string text = FormatRegText(kFullKey, values);
    const std::vector<TRegistryValue> back = ParseRegText(text, kFullKey);
    // Checking the size first keeps the loop from indexing past the end of back.
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].name, values[i].name);
        EXPECT_EQ(back[i].type, values[i].type);
        EXPECT_EQ(back[i].data, values[i].data);
    }
}

TEST(RegTextTest, WritesTheExportFormat)
{
    // Expected layout: strings are quoted with backslashes doubled, and dwords are eight
    // lower-case hex digits. Expand strings are written as hex(2) UTF-16 bytes that include the
    // two-byte terminator, so A becomes 41,00,00,00. Lines end in CRLF, and a blank line closes
    // the section.
    const std::string text = FormatRegText(kFullKey, {{L"NetProxyServer", kRegSz, RegStringBytes(L"a\\b")},
                                                      {L"LogLevel", kRegDword, Dword(10)},
                                                      {L"OutputDir", kRegExpandSz, RegStringBytes(L"A")}});
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\TARVELL\\Clipvane]\r\n"
              "\"NetProxyServer\"=\"a\\\\b\"\r\n"
              "\"LogLevel\"=dword:0000000a\r\n"
              "\"OutputDir\"=hex(2):41,00,00,00\r\n"
              "\r\n");
}

TEST(RegTextTest, ReadsWhatOtherWritersProduce)
{
    // A hand-edited file: LF line ends, comments, another key, a wrapped hex
    // value, a section name in other letter case, broken lines between good
    // ones and a value given twice.
    const std::string text =
        "REGEDIT4\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n"
        "\"LogLevel\"=dword:00000006\n"
        "[hkey_current_user\\software\\tarvell\\clipvane]\n"
        "; a comment\n"
        "\"LogLevel\"=dword:00000003\n"
        "\"Broken\"=dword:123456789\n"
        "\"NoQuote=\"x\"\n"
        "\"Bad hex\"=hex:1g\n"
        "\"Wrapped\"=hex(2):41,00,\\\n"
        "  42,00,00,00\n"
        "\"loglevel\"=dword:00000004\n"
        "\"Deleted\"=-\n"
        "\"Text\"=\"x\"\n";
    // Only the requested key counts, and its section name matches regardless of case. Broken lines
    // and the deletion entry are dropped, and the wrapped hex line joins its continuation.
    // LogLevel given again in lower case keeps its first spelling but takes the last data, which
    // leaves 3 values.
    const std::vector<TRegistryValue> values = ParseRegText(text, kFullKey);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, L"LogLevel");
    EXPECT_EQ(values[0].data, Dword(4));
    EXPECT_EQ(values[1].name, L"Wrapped");
    EXPECT_EQ(values[1].type, kRegExpandSz);
    // The joined bytes 41,00,42,00,00,00 read back as AB.
    EXPECT_EQ(RegBytesToString(values[1].data), L"AB");
    EXPECT_EQ(values[2].name, L"Text");
}

TEST(RegTextTest, ReadsUtf16FilesWithByteOrderMark)
{
    const std::wstring wide = L"Windows Registry Editor Version 5.00\r\n\r\n[" + kFullKey +
                              L"]\r\n\"OutputDir\"=\"/home/\u00e9\"\r\n";
    std::vector<std::uint8_t> bytes = RegStringBytes(wide);
    // Drops the two-byte terminator that RegStringBytes adds, then prefixes FF FE, the UTF-16
    // little-endian byte order mark.
    bytes.resize(bytes.size() - 2);
    std::string text = "\xFF\xFE";
    text.append(bytes.begin(), bytes.end());
    const std::vector<TRegistryValue> values = ParseRegText(text, kFullKey);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(RegBytesToString(values[0].data), L"/home/\u00e9");
}

TEST_F(RegistryKeyTest, MissingKeyAndBadPaths)
{
    CRegistryKey key(m_root);
    // Opening a key that was never created returns 2 and leaves the object closed.
    EXPECT_EQ(key.Open(kKey, true), 2u);
    EXPECT_FALSE(key.IsOpen());
    // An empty path, a .. part, an empty part between backslashes, a forward slash and a newline
    // are each refused by Create with 87.
    for (const wchar_t* bad : {L"", L"SOFTWARE\\..\\x", L"SOFTWARE\\a\\\\b", L"SOFTWARE\\a/b", L"SOFTWARE\\a\nb"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(bad)));
        EXPECT_EQ(key.Create(bad), 87u);
    }
}

TEST_F(RegistryKeyTest, CreateWriteAndReadBack)
{
    {
        CRegistryKey key(m_root);
        ASSERT_EQ(key.Create(kKey), 0u);
        EXPECT_EQ(key.SetDword(L"LogLevel", 3), 0u);
        EXPECT_EQ(key.SetString(L"OutputDir", L"/v"), 0u);
        // A value name containing a newline is refused with 87, and the good values are still
        // written.
        EXPECT_EQ(key.SetString(L"bad\nname", L"x"), 87u);
        // Flush writes the file; the checks below expect mode 0600 on the file and 0700 on its
        // folder.
        EXPECT_EQ(key.Flush(), 0u);
    }
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CRegistryKey key(m_root);
    ASSERT_EQ(key.Open(kKey, true), 0u);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Value names are looked up regardless of case.
    ASSERT_EQ(key.QueryValue(L"LOGLEVEL", type, data), 0u);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(data, Dword(3));
    EXPECT_EQ(key.QueryValue(L"Missing", type, data), 2u);
    // This key was opened with true, and a write through it returns 5.
    EXPECT_EQ(key.SetDword(L"LogLevel", 1), 5u);
}

TEST_F(RegistryKeyTest, UnknownValuesSurviveARewriteAndCaseKeepsTheFirstSpelling)
{
    ASSERT_TRUE(tarvell::platform::CreateFolderTree(Folder(), 0700));
    // Seeds a hand-written file with a value CRegistryKey never sets, plus a lower-case spelling
    // of LogLevel written as an unpadded dword.
    ASSERT_EQ(tarvell::platform::WriteFileAtomically(
                  File(), "[HKEY_CURRENT_USER\\SOFTWARE\\TARVELL\\Clipvane]\n\"Foreign\"=hex:01\n\"logLevel\"=dword:1\n",
                  0600),
              0u);
    {
        CRegistryKey key(m_root);
        ASSERT_EQ(key.Open(kKey, false), 0u);
        // Setting LogLevel updates the existing logLevel entry instead of adding a second one.
        key.SetDword(L"LogLevel", 2);
    } // the destructor writes
    const std::string text = ReadFile(File());
    // After the rewrite, Foreign keeps its bytes, the name keeps its first spelling, and both are
    // written in the CRLF export layout.
    EXPECT_NE(text.find("\"Foreign\"=hex:01\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"logLevel\"=dword:00000002\r\n"), std::string::npos) << text;
}

TEST_F(RegistryKeyTest, AFailedWriteKeepsTheOldFile)
{
    {
        CRegistryKey key(m_root);
        ASSERT_EQ(key.Create(kKey), 0u);
        key.SetDword(L"LogLevel", 1);
        // The 300-character string makes the file far larger than the 64 passed to CWriteLimit
        // below.
        key.SetString(L"OutputDir", std::wstring(300, L'v'));
        ASSERT_EQ(key.Flush(), 0u);
    }
    const std::string before = ReadFile(File());
    CRegistryKey key(m_root);
    ASSERT_EQ(key.Open(kKey, false), 0u);
    key.SetDword(L"LogLevel", 6);
    {
        clipvane::test::CWriteLimit limit(64);
        // Asserting IsActive stops the test from passing when the limit was never put in place.
        ASSERT_TRUE(limit.IsActive());
        EXPECT_NE(key.Flush(), 0u);
    }
    // After the failed flush, the old file is unchanged byte for byte and is still the only entry
    // in the folder.
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_EQ(CountEntries(Folder()), 1);
    // Skipped as root, since root can write into a 0500 folder anyway.
    if (geteuid() != 0) {
        // Where permissions bind, a read-only folder fails the same way.
        ASSERT_EQ(chmod(Folder().c_str(), 0500), 0);
        EXPECT_EQ(key.Flush(), 5u);
        EXPECT_EQ(ReadFile(File()), before);
        chmod(Folder().c_str(), 0700);
    }
    EXPECT_EQ(key.Flush(), 0u); // the change was kept for another try
    EXPECT_NE(ReadFile(File()).find("dword:00000006"), std::string::npos);
}

TEST_F(RegistryKeyTest, AnOversizedFileIsNotRead)
{
    ASSERT_TRUE(tarvell::platform::CreateFolderTree(Folder(), 0700));
    // A five-megabyte file of comment lines, which Open refuses with 8.
    ASSERT_EQ(tarvell::platform::WriteFileAtomically(File(), std::string(5 * 1024 * 1024, ';'), 0600), 0u);
    CRegistryKey key(m_root);
    EXPECT_EQ(key.Open(kKey, true), 8u);
}
