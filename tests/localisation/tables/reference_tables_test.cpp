/*
 * Checks the static localisation tables and the helpers built on them. It covers the invariants of
 * every culture row, the ordered supported subset and the default culture, FindCultureInfo
 * lookups, the product table with GetProductName, and the folder helpers GetAppDataDir and
 * GetProductShareDir. AppDataDirTest points XDG_DATA_HOME and HOME at a fresh folder for each test
 * and restores both afterwards, so GetAppDataDir creates folders only there. GetProductShareDir is
 * checked as a pure function of the program folder it is given.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"

namespace {

// The invariants every culture row keeps, checked over the whole table at
// once so that a typo in any row shows up with its LCID.
TEST(CultureTable, RowsKeepTheirRules)
{
    // The row count is pinned, so adding or removing a row must update this number.
    ASSERT_EQ(g_Cultures.size(), 204u);
    std::set<std::uint32_t> lcids;
    for (const TCultureInfo& row : g_Cultures) {
        SCOPED_TRACE(row.lcid);
        // set::insert returns false in second for an LCID already seen.
        EXPECT_TRUE(lcids.insert(row.lcid).second) << "LCID listed twice";
        EXPECT_NE(row.lcid, 0u);

        // LCID = sub-language * 1024 + primary id, but for the two Chinese
        // script rows.
        if (row.lcid == 4) {
            EXPECT_EQ(row.primaryLanguageId, 4u);
            EXPECT_EQ(row.subLanguageId, 2u);
        } else if (row.lcid == 31748) {
            EXPECT_EQ(row.primaryLanguageId, 4u);
            EXPECT_EQ(row.subLanguageId, 1u);
        } else {
            // Together with the check below, this makes the split unique: 1053 can only be
            // sub-language 1 with primary id 29.
            EXPECT_EQ(row.lcid, row.subLanguageId * 1024 + row.primaryLanguageId);
            EXPECT_LT(row.primaryLanguageId, 1024u);
        }

        // culture name = language code "-" country code, both non-empty.
        EXPECT_FALSE(row.languageCode.empty());
        EXPECT_FALSE(row.countryCode.empty());
        // For example, "sv" and "SE" compose "sv-SE".
        EXPECT_EQ(std::wstring(row.cultureName),
                  std::wstring(row.languageCode) + L"-" + std::wstring(row.countryCode));

        // display name = language " (" country ")", but for Afrikaans.
        if (row.lcid == 1078) {
            EXPECT_EQ(row.displayName, L"Afrikaans (South Africa)");
            EXPECT_EQ(row.languageName, L"Afrikaan");
        } else {
            EXPECT_EQ(std::wstring(row.displayName),
                      std::wstring(row.languageName) + L" (" + std::wstring(row.countryName) + L")");
        }
    }
}

TEST(CultureTable, SupportedCulturesAreTableRowsInPageOrder)
{
    // The order of the expected ids is the order in which g_SupportedCultures must list them, and
    // every field is compared against the matching table row.
    const std::uint32_t expected[] = {1033, 1053, 1031, 1036, 1040, 1034, 1046, 1049};
    ASSERT_EQ(g_SupportedCultures.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const TCultureInfo* row = FindCultureRow(expected[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(g_SupportedCultures[i].lcid, expected[i]);
        EXPECT_EQ(g_SupportedCultures[i].displayName, row->displayName);
        EXPECT_EQ(g_SupportedCultures[i].primaryLanguageId, row->primaryLanguageId);
        EXPECT_EQ(g_SupportedCultures[i].subLanguageId, 1u);
    }
    EXPECT_EQ(g_SupportedCultures[6].displayName, L"Portuguese (Brazil)");
    EXPECT_EQ(g_DefaultCulture.lcid, 1033u);
    EXPECT_EQ(g_DefaultCulture.cultureName, L"en-US");
}

// For the rows where found is false, the text fields are nullptr and are never read.
struct FindCase {
    std::uint32_t lcid;
    bool found;
    const wchar_t* display;
    const wchar_t* culture;
    const wchar_t* language;
    const wchar_t* country;
};

TEST(CultureTable, FindCultureInfoCases)
{
    // 1044 and 2068 share the culture name no-NO but differ in country name (checked below); 9225
    // has a three-digit region; 1030 + 65536 sets bits above the low 16.
    const FindCase cases[] = {
        {1053, true, L"Swedish (Sweden)", L"sv-SE", L"sv", L"SE"},
        {1107, true, L"Khmer (Cambodia)", L"kh-KH", L"kh", L"KH"},
        {10249, true, L"English (Belize)", L"en-BE", L"en", L"BE"},
        {9225, true, L"English (Caribbean)", L"en-029", L"en", L"029"},
        {1044, true, L"Norwegian (Bokmal, Norway)", L"no-NO", L"no", L"NO"},
        {2068, true, L"Norwegian (Nynorsk, Norway)", L"no-NO", L"no", L"NO"},
        {4, true, L"Chinese (Simplified)", L"zh-Hans", L"zh", L"Hans"},
        {0, false, nullptr, nullptr, nullptr, nullptr},
        {1030 + 65536, false, nullptr, nullptr, nullptr, nullptr},
        {0xFFFFFFFFu, false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.lcid);
        TCultureInfo out;
        // Sentinel values show that a lookup miss leaves the output untouched.
        out.lcid = 77;
        out.displayName = L"untouched";
        ASSERT_EQ(FindCultureInfo(c.lcid, out), c.found);
        if (c.found) {
            EXPECT_EQ(out.lcid, c.lcid);
            EXPECT_EQ(out.displayName, c.display);
            EXPECT_EQ(out.cultureName, c.culture);
            EXPECT_EQ(out.languageCode, c.language);
            EXPECT_EQ(out.countryCode, c.country);
        } else {
            EXPECT_EQ(out.lcid, 77u);
            EXPECT_EQ(out.displayName, L"untouched");
        }
    }
    TCultureInfo bokmal, nynorsk;
    ASSERT_TRUE(FindCultureInfo(1044, bokmal));
    ASSERT_TRUE(FindCultureInfo(2068, nynorsk));
    EXPECT_NE(bokmal.countryName, nynorsk.countryName);
}

TEST(ProductTable, CurrentProductAndNames)
{
    // The current product, 5002, sits at index 4 of nine.
    EXPECT_EQ(g_Products.size(), 9u);
    EXPECT_EQ(g_Products[4].id, 5002);
    EXPECT_EQ(g_CurrentProductId, 5002);
    EXPECT_EQ(g_CurrentProductName, L"Clipvane");
    EXPECT_EQ(g_CurrentProduct.moduleFile, L"Clipvane.exe");
    EXPECT_EQ(g_CurrentProduct.shortCode, L"QZF");
    // The maker's addresses stay under a reserved example domain.
    EXPECT_NE(g_CurrentProduct.homePage.find(L".example/"), std::wstring_view::npos);
    EXPECT_NE(g_CurrentProduct.donationPage.find(L".example/"), std::wstring_view::npos);
    EXPECT_TRUE(g_CurrentProduct.supportAddress.ends_with(L"@tarvell.example"));

    EXPECT_EQ(GetProductName(5002), L"Clipvane");
    // Zero, negative and unknown ids all give an empty name, not a failure.
    EXPECT_EQ(GetProductName(0), L"");
    EXPECT_EQ(GetProductName(-1), L"");
    EXPECT_EQ(GetProductName(1234567), L"");
}

// Points XDG_DATA_HOME at a fresh folder of the test's own for one test.
class AppDataDirTest : public ::testing::Test {
protected:
    // Combining the process id with the test name keeps concurrent runs and tests apart;
    // remove_all clears leftovers from an earlier run.
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        base_ = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                ("appdata_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(base_);
        // The old values must be saved before setenv overwrites them.
        Save("XDG_DATA_HOME", oldXdg_);
        Save("HOME", oldHome_);
        setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
        setenv("HOME", (base_ / "home").c_str(), 1);
    }
    void TearDown() override
    {
        Restore("XDG_DATA_HOME", oldXdg_);
        Restore("HOME", oldHome_);
        std::filesystem::remove_all(base_);
    }
    // An unset variable leaves the optional empty, so Restore unsets it instead of setting it to
    // an empty string.
    static void Save(const char* name, std::optional<std::string>& value)
    {
        const char* v = std::getenv(name);
        if (v)
            value = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::filesystem::path base_;
    std::optional<std::string> oldXdg_, oldHome_;
};

TEST_F(AppDataDirTest, CreatedOnceUnderTarvellClipvane)
{
    const std::filesystem::path expected = base_ / "data" / "TARVELL" / "Clipvane";
    ASSERT_FALSE(std::filesystem::exists(expected));

    const std::wstring dir = GetAppDataDir(0, 5002);
    EXPECT_EQ(tarvell::util::WideToUtf8(dir), expected.string());
    ASSERT_TRUE(std::filesystem::is_directory(expected));
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    // Only the owner may read, write or enter the created folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The second call finds the folder and keeps what is in it.
    std::filesystem::create_directory(expected / "keep");
    EXPECT_EQ(GetAppDataDir(0, 5002), dir);
    EXPECT_TRUE(std::filesystem::is_directory(expected / "keep"));
}

TEST_F(AppDataDirTest, UnknownProductNamesNothingAndCreatesNothing)
{
    // An unknown product gives an empty path, and not even the data folder is created.
    EXPECT_EQ(GetAppDataDir(0, 4242), L"");
    EXPECT_FALSE(std::filesystem::exists(base_ / "data"));
}

TEST_F(AppDataDirTest, RelativeXdgValueFallsBackToHome)
{
    // A relative XDG_DATA_HOME is not used; the result stays absolute.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const std::wstring dir = GetAppDataDir(0, 5002);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir[0], L'/');
    // The fallback is HOME/.local/share, which is absolute because HOME was set from an absolute
    // base.
    EXPECT_EQ(tarvell::util::WideToUtf8(dir), (base_ / "home/.local/share/TARVELL/Clipvane").string());
}

TEST_F(AppDataDirTest, FolderThatCannotBeCreatedGivesEmpty)
{
    // A file where the TARVELL folder should be.
    std::filesystem::create_directories(base_ / "data");
    { FILE* f = fopen((base_ / "data" / "TARVELL").c_str(), "w"); ASSERT_NE(f, nullptr); fclose(f); }
    // Creation fails because a regular file has the folder's name, and the result is empty.
    EXPECT_EQ(GetAppDataDir(0, 5002), L"");
}

TEST(ProductShareDir, BesideTheExecutablesFolder)
{
    struct TCase {
        std::int32_t product;
        const wchar_t* programFolder;
        const wchar_t* expected;
    };
    // The last folder is dropped, and share plus the product folder is appended; repeated trailing
    // slashes are ignored, the parent of "/" is "/" itself, 4998 gets a generated folder name, and
    // the unknown 4242 gives empty.
    const TCase cases[] = {
        {5002, L"/usr/bin/", L"/usr/share/clipvane/"},
        {5002, L"/opt/clipvane/bin", L"/opt/clipvane/share/clipvane/"},
        {5002, L"/home/ann/build/release/bin//", L"/home/ann/build/release/share/clipvane/"},
        {5002, L"/", L"/share/clipvane/"},
        {4998, L"/usr/bin/", L"/usr/share/tarvellproduct4998/"},
        {4242, L"/usr/bin/", L""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetProductShareDir(c.product, c.programFolder), c.expected) << c.programFolder;
    // Without a folder: the running executable's.
    EXPECT_EQ(GetProductShareDir(5002), GetProductShareDir(5002, tarvell::util::GetModuleDirectory()));
}

} // namespace
