/*
 * Checks how error codes become user texts and log texts. It covers CErrMsgBuilder's lookups by
 * module code and by system code, the sentence BuildErrorMessage composes, the Format* log
 * helpers, and the switch to a German catalog. The fixture installs a process-wide module over an
 * empty folder before each test and releases it after. As a result, every builder that is not
 * given its own module reads the English defaults, and a test that installs another module leaves
 * nothing behind for the next one.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/util/text_utils.h"
#include "localisation/errors/err_msg_builder.h"
#include "localisation/errors/error_texts.h"
#include "localisation/errors/system_messages.h"
#include "localisation/strings/culture_resources.h"
#include "tests/localisation/common/mo_fixture.h"

namespace {

using apperr::CErrMsgBuilder;
using tarvell::errhlp::BuildErrorMessage;
using tarvell::errhlp::FormatErrorCodes;
using tarvell::errhlp::FormatMapiMessage;
using tarvell::errhlp::FormatResult;
using tarvell::errhlp::FormatSystemError;
using tarvell::errhlp::FormatSystemMessage;

// Every test runs with the English defaults only: a module with no catalog.
class ErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both search folders are empty, so the module has no catalog and every lookup returns the
        // caller's default.
        SetCultureResources(std::make_shared<CCultureResources>(5002, 1033, empty_.WidePath(), empty_.WidePath()));
    }
    // Releasing here keeps a module installed by one test, such as the German one, from reaching
    // the next test.
    void TearDown() override { ReleaseCultureResources(); }
    clipvane_test::CTempFolder empty_;
};

// nullptr marks a code with no text. For such a code GetErrorText must return false and leave the
// output as it was.
constexpr const wchar_t* kNone = nullptr;

// The edges of every range of module codes, and codes between them.
TEST_F(ErrorTextTest, ModuleCodeBoundaries)
{
    struct Case {
        std::uint32_t code;
        const wchar_t* text;
    };
    // Ranges are checked at their last code: 16 and 17 both read "Failed to send email", while 18
    // has no text. Several ranges (10000, 11000, 14000, 15000, 16000) open with the same "Null
    // pointer" text.
    const Case cases[] = {
        {0, kNone}, {1, kNone}, {2, L"No more data is available"}, {3, L"Null pointer"},
        {11, L"Failed to get file size"}, {12, L"The directory cannot be created"}, {15, L"Object is not initialized"},
        {16, L"Failed to send email"}, {17, L"Failed to send email"}, {18, kNone}, {19, kNone},
        {20, L"Failed to open registry key"}, {26, L"Unable to write value to registry key"}, {27, kNone},
        {39, kNone}, {40, L"Failed to read data from stream"}, {41, L"Failed to write data to stream"}, {42, kNone},
        {99, kNone}, {100, L"Failed to get image information"}, {101, L"Image conversion failed"}, {102, kNone},
        {200, L"File is very small"}, {201, L"File size too large"}, {300, L"Failed to load DLL"},
        {301, L"Failed to get procedure address"}, {350, L"Thread failed to start"}, {351, kNone},
        {600, L"Unable to find system folder"}, {601, kNone}, {9999, kNone},
        {10000, L"Null pointer"}, {10001, L"The parameter is incorrect"}, {10002, L"Unknown_error"},
        {10003, L"Downloader already started"}, {10004, L"The directory name is invalid"},
        {10011, L"Failed to copy file"}, {10012, L"Failed to open output file"}, {10013, kNone},
        {10999, kNone}, {11000, L"Null pointer"}, {11012, L"Failed to open output file"}, {11013, kNone},
        {11999, kNone}, {12000, L"Unknown URL"}, {12001, L"URL is not defined"},
        {12002, L"Output stream is not defined"}, {12003, L"Failed to read HTML content"},
        {12005, L"Failed to read HTML content"}, {12006, kNone}, {12099, kNone},
        {12100, L"This video requires registration"}, {12101, L"This video requires verification"},
        {12102, L"Confirm that you are 18 years of age or older"}, {12103, L"The requested video is not available"},
        {12104, L"Failed to create authenticator"}, {12105, L"Authentication failed"}, {12106, kNone},
        {12999, kNone}, {13000, L"Failed to get proxy settings"}, {13002, L"Failed to get proxy settings"},
        {13003, kNone}, {14000, L"Null pointer"}, {14003, L"Downloader already started"},
        {14011, L"Failed to copy file"}, {14012, kNone}, {14099, kNone}, {14100, L"Failed to open output stream"},
        {14101, L"Failed to open input stream"}, {14102, L"Invalid URL"}, {14103, L"Invalid URL"},
        {14104, L"HTTP connection failed"}, {14114, L"HTTP connection failed"},
        {14115, L"Failed to read data from the network"}, {14119, L"Failed to read data from the network"},
        {14120, kNone}, {15000, L"Null pointer"}, {15011, L"Failed to copy file"}, {15012, L"Invalid URL"},
        {15013, kNone}, {16000, L"Null pointer"}, {16003, L"Downloader already started"},
        {16004, L"An internal error happened in the engine to download video"},
        {16015, L"An internal error happened in the engine to download video"},
        {16016, L"HTTP connection failed"}, {16017, L"HTTP connection failed"},
        {16018, L"An internal error happened in the engine to download video"}, {16019, kNone},
        {0xFFFFFFFFu, kNone},
    };
    CErrMsgBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The sentinel shows that a failed lookup does not touch the output.
        std::wstring text = L"unchanged";
        ASSERT_EQ(builder.GetErrorText(c.code, text), c.text != nullptr);
        EXPECT_EQ(text, c.text ? c.text : L"unchanged");
    }
}

TEST_F(ErrorTextTest, ComposedMessages)
{
    CErrMsgBuilder builder;
    struct Case {
        std::uint32_t s, m, m2;
        const wchar_t* fallback;
        const wchar_t* expected;
    };
    // The composed form is "<module text> (error: <system code in hex>,<module code>[,<second
    // code>]). <system text>". For example, 12029 shows as 2efd while 14104 stays decimal. The
    // second module code appears only when it is non-zero, and it supplies the text when the first
    // code has none, as in 0,0,16010.
    const Case cases[] = {
        {12029, 14104, 0, L"An error occurred", L"HTTP connection failed (error: 2efd,14104). Check proxy settings"},
        {0, 12102, 0, L"An error occurred", L"Confirm that you are 18 years of age or older (error: 0,12102)"},
        {0, 0, 16010, L"An error occurred",
         L"An internal error happened in the engine to download video (error: 0,0,16010)"},
        {0, 1, 0, L"An error occurred", L"An error occurred (error: 0,1)"},
        {0, 0, 0, L"any", L""},
        {0, 1, 14012, L"", L" (error: 0,1,14012)"},
        {0, 1, 0, L"  padded fallback \t", L"padded fallback (error: 0,1)"},
        {2, 10012, 0, L"x", L"Failed to open output file (error: 2,10012). The system cannot find the file specified"},
        {12030, 14104, 0, L"x",
         L"HTTP connection failed (error: 2efe,14104). The connection with the server was terminated abnormally"},
        {0x12345, 1, 0, L"Failed", L"Failed (error: 12345,1)"},
        // The mail sender's code: MAPI 1 is the user cancelling, not Win32 1.
        {1, 16, 0, L"x", L"Failed to send email (error: 1,16). The user cancelled the message"},
        {1, 0, 16, L"x", L"Failed to send email (error: 1,0,16). The user cancelled the message"},
        {1, 14104, 0, L"x", L"HTTP connection failed (error: 1,14104). Incorrect function"},
        // A proxy login the request layer refused says so; 87 of any other
        // step keeps its system text.
        {87, 14108, 0, L"x", L"HTTP connection failed (error: 57,14108). The proxy login or password cannot be used"},
        {87, 14109, 0, L"x", L"HTTP connection failed (error: 57,14109). The proxy login or password cannot be used"},
        {87, 0, 14108, L"x",
         L"HTTP connection failed (error: 57,0,14108). The proxy login or password cannot be used"},
        {87, 14107, 0, L"x", L"HTTP connection failed (error: 57,14107). The parameter is incorrect"},
        {87, 14111, 0, L"x", L"HTTP connection failed (error: 57,14111). The parameter is incorrect"},
        {12007, 14108, 0, L"x", L"HTTP connection failed (error: 2ee7,14108). Check proxy settings"},
    };
    // All-zero codes give an empty message and drop the fallback. An unknown module code uses the
    // fallback trimmed of blanks, and an empty fallback leaves the leading blank. A system code
    // with no text, such as 0x12345, ends the message at the bracket.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << "," << c.m << "," << c.m2);
        std::wstring out = L"stale";
        // The arguments are, in order: builder, fallback, system code, module code, second module
        // code, output.
        BuildErrorMessage(builder, c.fallback, c.s, c.m, c.m2, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(ErrorTextTest, LogTexts)
{
    // Log texts show every code in hex (16005 is 3e85, 14104 is 3718) and put the system text,
    // when there is one, before the module text.
    EXPECT_EQ(FormatErrorCodes(0, 16005, 0), L"(0,3e85). An internal error happened in the engine to download video");
    EXPECT_EQ(FormatErrorCodes(12029, 14104, 0),
              L"(2efd,3718) A connection with the server could not be established. HTTP connection failed");
    // The second module code's number always; its text only when it differs.
    EXPECT_EQ(FormatErrorCodes(0, 14104, 14104), L"(0,3718,3718). HTTP connection failed");
    EXPECT_EQ(FormatErrorCodes(0, 12000, 14104), L"(0,2ee0,3718). Unknown URL. HTTP connection failed");
    // A system code without a text keeps its blank.
    EXPECT_EQ(FormatErrorCodes(0x7777, 1, 0), L"(7777,1) ");
    EXPECT_EQ(FormatErrorCodes(1, 16, 0), L"(1,10) The user cancelled the message. Failed to send email");
    // MakeResult takes the module code first and the system code second. FormatResult unpacks the
    // result into the same text as the separate codes, and a zero result prints only "(0,0)".
    EXPECT_EQ(FormatResult(MakeResult(14104, 12029)), FormatErrorCodes(12029, 14104, 0));
    EXPECT_EQ(FormatResult(0), L"(0,0)");

    // Code 0 gives nothing at all, while an unknown code keeps its hex number followed by a blank.
    EXPECT_EQ(FormatSystemError(0), L"");
    EXPECT_EQ(FormatSystemError(5), L"(5) Access is denied");
    EXPECT_EQ(FormatSystemError(0x2efe), L"(2efe) The connection with the server was terminated abnormally");
    EXPECT_EQ(FormatSystemError(0xabcdef), L"(abcdef) ");
}

TEST_F(ErrorTextTest, SystemTexts)
{
    CErrMsgBuilder builder;
    std::wstring text;
    // These request-layer codes all map to the one proxy hint instead of texts of their own.
    for (std::uint32_t proxy : {12007u, 12008u, 12013u, 12014u, 12015u, 12029u, 12166u}) {
        EXPECT_TRUE(builder.GetSystemErrorText(proxy, text)) << proxy;
        EXPECT_EQ(text, L"Check proxy settings") << proxy;
    }
    EXPECT_TRUE(builder.GetSystemErrorText(12030, text));
    EXPECT_EQ(text, L"The connection with the server was terminated abnormally");
    // A failed system lookup empties the text, unlike GetErrorText, which leaves it alone.
    EXPECT_FALSE(builder.GetSystemErrorText(0xDEAD, text));
    EXPECT_EQ(text, L"");

    // Every number our layers produce has a text: the file layer's Win32
    // numbers, the core statuses, and the WinHTTP numbers of the request layer.
    const std::uint32_t produced[] = {
        2, 3, 4, 5, 6, 8, 10, 13, 17, 19, 29, 31, 32, 50, 80, 87, 112, 132, 145, 170, 183, 206, 258, 259, 318,
        1117, 1805, 1921, 12002, 12004, 12005, 12006, 12007, 12009, 12011, 12015, 12017, 12018, 12019, 12029,
        12030, 12150, 12152, 12153, 12154, 12155, 12156, 12175};
    for (std::uint32_t code : produced) {
        const std::wstring message = FormatSystemMessage(code);
        EXPECT_FALSE(message.empty()) << code;
        // The composed and log forms put their own punctuation after these texts, so none of them
        // may end with a full stop.
        EXPECT_NE(message.back(), L'.') << code;
    }
    for (std::uint32_t mapi = 1; mapi <= 26; ++mapi)
        EXPECT_EQ(FormatMapiMessage(mapi).empty(), mapi == 7) << mapi;
    // Code 1 reads differently as a MAPI code, which is why the mail sender's "1,16" message says
    // the user cancelled.
    EXPECT_NE(FormatMapiMessage(1), FormatSystemMessage(1));
}

// A German catalog turns the user's message German; English stays the
// default for what the catalog lacks.
TEST_F(ErrorTextTest, GermanCatalogTurnsMessageGerman)
{
    clipvane_test::CTempFolder dir;
    using clipvane_test::MoText;
    // Catalog ids 10088, 10101 and 10102 are string ids, not error codes; the builder reaches them
    // through the process-wide module.
    clipvane_test::WriteBytes(
        dir.Path() / "ClipvaneRes_de_DE.mo",
        clipvane_test::BuildMo(
            {clipvane_test::MoHeader(), MoText(10088, "HTTP connection failed", "HTTP-Verbindung fehlgeschlagen"),
             MoText(10101, "Check proxy settings", "Pr\xC3\xBC" "fen Sie die Proxy-Einstellungen"),
             MoText(10102, "The proxy login or password cannot be used", "Proxy-Anmeldung unbrauchbar")}));
    CErrMsgBuilder builder;
    std::wstring out;
    // Before the switch, the fixture's English module answers.
    BuildErrorMessage(builder, L"An error occurred", 12029, 14104, 0, out);
    EXPECT_EQ(out, L"HTTP connection failed (error: 2efd,14104). Check proxy settings");

    // The default-constructed builder follows the newly installed module without being rebuilt.
    SetCultureResources(std::make_shared<CCultureResources>(5002, 1031, dir.WidePath(), empty_.WidePath()));
    BuildErrorMessage(builder, L"An error occurred", 12029, 14104, 0, out);
    EXPECT_EQ(out, L"HTTP-Verbindung fehlgeschlagen (error: 2efd,14104). Pr\u00fcfen Sie die Proxy-Einstellungen");
    // 12000 has no German entry, so its English default comes through.
    BuildErrorMessage(builder, L"An error occurred", 0, 12000, 0, out);
    EXPECT_EQ(out, L"Unknown URL (error: 0,12000)");
    BuildErrorMessage(builder, L"An error occurred", 87, 14109, 0, out);
    EXPECT_EQ(out, L"HTTP-Verbindung fehlgeschlagen (error: 57,14109). Proxy-Anmeldung unbrauchbar");

    // A builder given its own module does not follow the process-wide one.
    CErrMsgBuilder english(std::make_shared<CCultureResources>(5002, 1033, empty_.WidePath(), empty_.WidePath()));
    BuildErrorMessage(english, L"x", 0, 14104, 0, out);
    EXPECT_EQ(out, L"HTTP connection failed (error: 0,14104)");
}

// The German catalog the build ships, compiled here from its source: every
// module sentence comes out translated.
TEST_F(ErrorTextTest, ShippedGermanCatalogTranslatesEverySentence)
{
    const char* source = std::getenv("CLIPVANE_SOURCE_DIR");
    const std::filesystem::path po =
        std::filesystem::path(source ? source : "") / "localisation" / "po" / "de_DE.po";
    // The test is skipped when CLIPVANE_SOURCE_DIR is unset, de_DE.po is absent, or msgfmt does
    // not run. The !source check comes first, so an unset variable never reaches exists with a
    // relative path.
    if (!source || !std::filesystem::exists(po) || std::system("msgfmt --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no German catalog source or no msgfmt";
    clipvane_test::CTempFolder dir;
    const std::string command =
        "msgfmt -o '" + (dir.Path() / "ClipvaneRes_de_DE.mo").string() + "' '" + po.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto german = std::make_shared<CCultureResources>(5002, 1031, dir.WidePath(), empty_.WidePath());
    ASSERT_TRUE(german->IsLibraryLoaded());
    CErrMsgBuilder builder(german);
    CErrMsgBuilder englishBuilder;
    // 0..17000 spans every module range listed in the first test, whose highest known code is
    // 16018.
    for (std::uint32_t code = 0; code <= 17000; ++code) {
        std::wstring de, en;
        if (!englishBuilder.GetErrorText(code, en))
            continue;
        // Every code English knows must have a German text that is non-empty and differs from the
        // English one.
        ASSERT_TRUE(builder.GetErrorText(code, de));
        EXPECT_FALSE(de.empty()) << code;
        EXPECT_NE(de, en) << code;
    }
}

} // namespace
