/*
 * Tests how a CCultureResources module finds, loads and serves catalog strings, and how the
 * process-wide module is swapped. ResourceSearchTest writes BuildMo catalogs into temporary
 * folders and checks the search order: culture name, then language, then the neutral name, with
 * the resource folder searched before the program folder. ResStringTest probes GetResString's
 * buffer protocol and the string cache against texts of known lengths, and a separate test fills
 * the cache to its limit. ProcessModuleTest covers getting, replacing and releasing the shared
 * module, ending with readers looking up texts while the main thread keeps installing new modules.
 */
#include <atomic>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/text_utils.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/product_table.h"
#include "tests/localisation/common/mo_fixture.h"

namespace {

using clipvane_test::BuildMo;
using clipvane_test::CTempFolder;
using clipvane_test::MoHeader;
using clipvane_test::MoText;
using clipvane_test::WriteBytes;

std::string Narrow(const std::wstring& text) { return tarvell::util::WideToUtf8(text); }

std::string Catalog(const std::string& tag)
{
    // Each catalog gives id 10064 the tag as its translation, so one lookup tells which file was
    // loaded. Id 10000's translation is exactly ten characters.
    return BuildMo({MoHeader(), MoText(10064, "Unknown URL", tag), MoText(10000, "No more data", "ten chars!")});
}

// Catalog candidates in one folder, in the order they are tried.
class ResourceSearchTest : public ::testing::Test {
protected:
    // Write places a catalog in dir_, which the tests pass as the resource folder.
    void Write(const char* name, const std::string& tag) { WriteBytes(dir_.Path() / name, Catalog(tag)); }
    std::wstring Path(const char* name) const { return tarvell::util::Utf8ToWide((dir_.Path() / name).string()); }
    std::wstring Dir() const { return dir_.WidePath(); }
    CTempFolder dir_;
    CTempFolder empty_;   // stands for the executable's folder
};

TEST_F(ResourceSearchTest, CultureNamesThenLanguageThenNeutral)
{
    Write("ClipvaneRes_de_DE.mo", "de_DE");
    Write("ClipvaneRes_de.mo", "de");
    // LCID 1031 tries de_DE before de.
    EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, 1031, Dir()), Path("ClipvaneRes_de_DE.mo"));

    std::filesystem::remove(dir_.Path() / "ClipvaneRes_de_DE.mo");
    EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, 1031, Dir()), Path("ClipvaneRes_de.mo"));
    // Austria shares the language catalog.
    EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, 3079, Dir()), Path("ClipvaneRes_de.mo"));

    std::filesystem::remove(dir_.Path() / "ClipvaneRes_de.mo");
    // With neither file present, the neutral name still comes back unchecked, yet the module below
    // loads nothing and reports no path.
    EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, 1031, Dir()), Path("ClipvaneRes.mo")) << "named unchecked";
    CCultureResources none(5002, 1031, Dir(), empty_.WidePath());
    EXPECT_FALSE(none.IsLibraryLoaded());
    EXPECT_EQ(none.GetLibraryPath(), L"");

    Write("ClipvaneRes.mo", "neutral");
    // Once the neutral file exists, it is loaded and serves its texts.
    CCultureResources neutral(5002, 1031, Dir(), empty_.WidePath());
    EXPECT_EQ(neutral.GetLibraryPath(), Path("ClipvaneRes.mo"));
    EXPECT_EQ(LoadCultureString(&neutral, 10064, L"Unknown URL"), L"neutral");
}

TEST_F(ResourceSearchTest, UnknownCultureLooksForEnglishUnitedStates)
{
    Write("ClipvaneRes_en_US.mo", "en_US");
    Write("ClipvaneRes_en.mo", "en");
    // LCIDs 0 and 12345 are searched the same way as 1033, so an unknown culture ends at en_US.
    for (std::uint32_t lcid : {0u, 12345u, 1033u})
        EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, lcid, Dir()), Path("ClipvaneRes_en_US.mo")) << lcid;
    // English (United Kingdom) finds the language catalog.
    EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, 2057, Dir()), Path("ClipvaneRes_en.mo"));
}

TEST_F(ResourceSearchTest, FolderNamedLikeCandidateIsPassedOver)
{
    // A directory bearing a candidate's name counts as absent, and the search moves on to the
    // language file.
    std::filesystem::create_directory(dir_.Path() / "ClipvaneRes_sv_SE.mo");
    Write("ClipvaneRes_sv.mo", "sv");
    EXPECT_EQ(MakeResourceDllPath(g_CurrentProduct, 1053, Dir()), Path("ClipvaneRes_sv.mo"));
    CCultureResources module(5002, 1053, Dir(), empty_.WidePath());
    EXPECT_EQ(LoadCultureString(&module, 10064, L"Unknown URL"), L"sv");

    // A folder in the neutral name's place loads nothing.
    std::filesystem::remove(dir_.Path() / "ClipvaneRes_sv.mo");
    std::filesystem::create_directory(dir_.Path() / "ClipvaneRes.mo");
    // Here dir_ is passed as the program folder, with the empty folder in the resource folder's
    // place.
    CCultureResources none(5002, 1053, empty_.WidePath(), Dir());
    EXPECT_FALSE(none.IsLibraryLoaded());
    EXPECT_EQ(LoadCultureString(&none, 10064, L"Unknown URL"), L"Unknown URL");
}

TEST_F(ResourceSearchTest, ResourceFolderComesBeforeProgramFolder)
{
    CTempFolder program;
    WriteBytes(program.Path() / "ClipvaneRes_fr_FR.mo", Catalog("program"));
    // Nothing in the resource folder: the program folder's choice.
    EXPECT_EQ(Narrow(FindResourceDll(5002, 1036, Dir(), program.WidePath())),
              (program.Path() / "ClipvaneRes_fr_FR.mo").string());
    Write("ClipvaneRes_fr.mo", "resource");
    // Folders outrank name precision: the resource folder's language-only fr file wins over the
    // program folder's exact fr_FR.
    EXPECT_EQ(FindResourceDll(5002, 1036, Dir(), program.WidePath()), Path("ClipvaneRes_fr.mo"));
    // A resource folder that does not exist is skipped.
    EXPECT_EQ(Narrow(FindResourceDll(5002, 1036, Dir() + L"/missing", program.WidePath())),
              (program.Path() / "ClipvaneRes_fr_FR.mo").string());
    // Without a given program folder the share folder beside the running
    // executable is asked (this test's own has none).
    EXPECT_EQ(FindResourceDll(5002, 1036, L""),
              MakeResourceDllPath(g_CurrentProduct, 1036, GetProductShareDir(g_CurrentProductId)));
}

TEST_F(ResourceSearchTest, InstalledLayoutIsFoundFromTheExecutablesFolder)
{
    // <prefix>/bin/clipvane finds <prefix>/share/clipvane/.
    std::filesystem::create_directories(dir_.Path() / "bin");
    std::filesystem::create_directories(dir_.Path() / "share" / "clipvane");
    WriteBytes(dir_.Path() / "share" / "clipvane" / "ClipvaneRes_de_DE.mo", Catalog("de_DE"));
    // From Dir()/bin/ the result is Dir()/share/clipvane/, and its trailing slash is what the
    // expected module path below is joined onto.
    const std::wstring share = GetProductShareDir(5002, Dir() + L"/bin/");
    EXPECT_EQ(share, Dir() + L"/share/clipvane/");
    CCultureResources module(5002, 1031, L"", share);
    ASSERT_TRUE(module.IsLibraryLoaded());
    EXPECT_EQ(module.GetLibraryPath(), Dir() + L"/share/clipvane/ClipvaneRes_de_DE.mo");
    EXPECT_EQ(LoadCultureString(&module, 10064, L"Unknown URL"), L"de_DE");
}

TEST_F(ResourceSearchTest, UnknownProductLoadsNothing)
{
    Write("ClipvaneRes_de_DE.mo", "de_DE");
    // An unknown product id gives an empty path even though a matching file exists in both
    // folders.
    EXPECT_EQ(FindResourceDll(4242, 1031, Dir(), Dir()), L"");
    CCultureResources module(4242, 1031, Dir(), Dir());
    EXPECT_FALSE(module.IsLibraryLoaded());
    EXPECT_EQ(LoadCultureString(&module, 10064, L"Unknown URL"), L"Unknown URL");
}

TEST_F(ResourceSearchTest, CorruptCatalogGivesEnglishDefaults)
{
    Write("ClipvaneRes_de.mo", "de");
    std::string broken = Catalog("de_DE");
    // Overwriting the first byte spoils the magic number.
    broken[0] = 'X';
    WriteBytes(dir_.Path() / "ClipvaneRes_de_DE.mo", broken);
    CCultureResources module(5002, 1031, Dir(), empty_.WidePath());
    // The corrupt de_DE file is not passed over in favour of the valid de file: the module loads
    // nothing and reports no path.
    EXPECT_FALSE(module.IsLibraryLoaded());
    EXPECT_EQ(module.GetLibraryPath(), L"");
    EXPECT_EQ(LoadCultureString(&module, 10064, L"Unknown URL"), L"Unknown URL");
    // With no catalog and no default, the text is empty.
    EXPECT_EQ(LoadCultureString(&module, 10000, nullptr), L"");
}

// A module with a catalog holding texts of known lengths.
class ResStringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(dir_.Path() / "ClipvaneRes_de_DE.mo",
                   BuildMo({MoHeader(), MoText(1, "ten", "0123456789"), MoText(0, "zero", "null"),
                            MoText(2, "1023", std::string(1023, 'x')), MoText(3, "3000", std::string(3000, 'y')),
                            MoText(4, "1022", std::string(1022, 'z'))}));
        module_ = std::make_unique<CCultureResources>(5002, 1031, dir_.WidePath(), empty_.WidePath());
        ASSERT_TRUE(module_->IsLibraryLoaded());
    }
    std::uint32_t Get(std::uint32_t id, const wchar_t* def, std::uint64_t n, std::wstring* text = nullptr,
                      std::uint64_t* sizeOut = nullptr)
    {
        // The vector holds n+1 chars prefilled with '#' and ending in NUL, but the call is told
        // only n. The text read back therefore always ends inside the buffer, even when the call
        // writes nothing.
        std::vector<wchar_t> buffer(static_cast<std::size_t>(n) + 1, L'#');
        buffer.back() = L'\0';
        std::uint64_t size = n;
        const std::uint32_t status = module_->GetResString(id, def, buffer.data(), &size);
        if (text)
            *text = buffer.data();
        if (sizeOut)
            *sizeOut = size;
        return status;
    }
    CTempFolder dir_, empty_;
    std::unique_ptr<CCultureResources> module_;
};

TEST_F(ResStringTest, BufferCases)
{
    struct Case {
        const char* what;
        std::uint32_t id;
        const wchar_t* def;
        std::uint64_t n;
        std::uint32_t status;
        std::uint64_t size;          // size after the call
        const wchar_t* text;         // checked when status is 0
    };
    // Size counts the terminator. The ten-character text needs 11, so a buffer of 10 gets status 8
    // with size set to 11, while a buffer of 11 gets status 0. A missing id with no default gives
    // an empty text and leaves size at 5.
    const Case cases[] = {
        {"catalog text, one short", 1, L"def", 10, 8, 11, nullptr},
        {"catalog text, fits", 1, L"def", 11, 0, 11, L"0123456789"},
        {"missing id, default", 99, L"abcdefghij", 11, 0, 11, L"abcdefghij"},
        {"missing id, default one short", 99, L"abcdefghij", 10, 8, 11, nullptr},
        {"missing id, no default: empty", 99, nullptr, 5, 0, 5, L""},
        {"size query with no buffer", 1, nullptr, 0, 8, 11, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring text;
        std::uint64_t size = 0;
        ASSERT_EQ(Get(c.id, c.def, c.n, &text, &size), c.status);
        EXPECT_EQ(size, c.size);
        if (c.status == 0) {
            EXPECT_EQ(text, c.text);
        }
    }
    wchar_t buffer[4] = {L'a', L'b', L'c', L'\0'};
    // A null size pointer gives 87 and leaves the buffer untouched; a null buffer gives 87 and
    // leaves size as it was.
    EXPECT_EQ(module_->GetResString(1, L"d", buffer, nullptr), 87u);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    std::uint64_t size = 10;
    EXPECT_EQ(module_->GetResString(1, L"d", nullptr, &size), 87u);
    EXPECT_EQ(size, 10u);
}

TEST_F(ResStringTest, LongTextsComeWhole)
{
    std::wstring text;
    std::uint64_t size = 0;
    // 1023 characters fill LoadString's first buffer and are read again.
    ASSERT_EQ(Get(2, L"d", 1025, &text), 0u);
    EXPECT_EQ(text, std::wstring(1023, L'x'));
    // Asked with a small buffer, the size reported is the whole text's.
    ASSERT_EQ(Get(3, L"d", 100, nullptr, &size), 8u);
    // 3000 characters plus the terminator.
    EXPECT_EQ(size, 3001u);
    ASSERT_EQ(Get(3, L"d", size, &text), 0u);
    EXPECT_EQ(text, std::wstring(3000, L'y'));
    // 1022 characters and the terminator fill a buffer of 1023 exactly.
    ASSERT_EQ(Get(4, L"d", 1023, &text), 0u);
    EXPECT_EQ(text.size(), 1022u);
    EXPECT_EQ(LoadCultureString(module_.get(), 3, L"d"), std::wstring(3000, L'y'));
    // A null module yields an empty string rather than the default.
    EXPECT_EQ(LoadCultureString(nullptr, 3, L"d"), L"");
}

TEST_F(ResStringTest, CacheCountsHitsUpToHundred)
{
    // An id never cached has 0 hits; its first successful catalog read caches it with 1 hit.
    EXPECT_EQ(module_->GetStringCacheHits(1), 0);
    std::wstring text;
    ASSERT_EQ(Get(1, L"d", 11, &text), 0u);
    EXPECT_EQ(module_->GetStringCacheHits(1), 1);
    // A request that does not fit is no hit.
    ASSERT_EQ(Get(1, L"d", 5), 8u);
    EXPECT_EQ(module_->GetStringCacheHits(1), 1);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(Get(1, L"d", 11, &text), 0u);
    // 150 more reads stop at the cap of 100 hits.
    EXPECT_EQ(module_->GetStringCacheHits(1), 100);
    EXPECT_EQ(text, L"0123456789");

    // Id 0 is served but never cached; defaults are never cached.
    ASSERT_EQ(Get(0, L"d", 10, &text), 0u);
    EXPECT_EQ(text, L"null");
    ASSERT_EQ(Get(99, L"default", 10, &text), 0u);
    // Only id 1 is cached: the text of id 0 and the default for missing id 99 were served but not
    // stored.
    EXPECT_EQ(module_->GetStringCacheCount(), 1u);
    // The cache serves what it holds without asking the catalog again.
    module_->AddToStringCache(5, L"cached only");
    ASSERT_EQ(Get(5, L"d", 20, &text), 0u);
    EXPECT_EQ(text, L"cached only");
    module_->AddToStringCache(5, L"second");
    ASSERT_EQ(Get(5, L"d", 20, &text), 0u);
    EXPECT_EQ(text, L"cached only") << "the first insertion wins";
}

TEST(CultureResourcesCache, FullCacheLosesTheLeastUsedThird)
{
    CTempFolder empty;
    CCultureResources module(5002, 1031, empty.WidePath(), empty.WidePath());
    // 1024 entries fill the cache, each starting at 1 hit, as the check of id 352 shows later.
    for (std::uint32_t id = 1; id <= 1024; ++id)
        module.AddToStringCache(id, L"t");
    // Ids 1..10 are used once more; the 1024th entry triggered nothing.
    std::vector<wchar_t> buffer(8);
    for (std::uint32_t id = 1; id <= 10; ++id) {
        std::uint64_t size = buffer.size();
        ASSERT_EQ(module.GetResString(id, nullptr, buffer.data(), &size), 0u);
    }
    ASSERT_EQ(module.GetStringCacheCount(), 1024u);

    // The 1025th insertion first drops a third of 1024, rounded down. That removes 341 entries
    // with the fewest hits, lowest ids first, leaving 683 entries plus the new one, 684 in all.
    module.AddToStringCache(5000, L"new");
    EXPECT_EQ(module.GetStringCacheCount(), 684u);
    for (std::uint32_t id = 1; id <= 10; ++id)
        EXPECT_EQ(module.GetStringCacheHits(id), 2) << id;
    // 341 entries of one hit went, the lowest ids first: 11..351.
    EXPECT_EQ(module.GetStringCacheHits(11), 0);
    EXPECT_EQ(module.GetStringCacheHits(351), 0);
    EXPECT_EQ(module.GetStringCacheHits(352), 1);
    EXPECT_EQ(module.GetStringCacheHits(1024), 1);
    EXPECT_EQ(module.GetStringCacheHits(5000), 1);
}

class ProcessModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseCultureResources(); }
    void TearDown() override { ReleaseCultureResources(); }
};

TEST_F(ProcessModuleTest, ReplacedOnlyForAnotherLanguage)
{
    EXPECT_EQ(GetCurrentCultureResources(), nullptr);
    // With no module installed, GetCultureResources creates one for the asked LCID, here 0.
    auto first = GetCultureResources(5002, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLcid(), 0u);
    EXPECT_EQ(GetCultureResources(5002, 1031), first) << "an existing module is kept whatever is asked";

    // ReplaceCultureResources installs a new module only when the LCID differs from the current
    // one.
    auto german = ReplaceCultureResources(5002, 1031);
    EXPECT_NE(german, first);
    EXPECT_EQ(german->GetLcid(), 1031u);
    EXPECT_EQ(GetCurrentCultureResources(), german);
    EXPECT_EQ(ReplaceCultureResources(5002, 1031), german) << "the same language keeps the module";
    // The old module lives on for whoever still holds it.
    EXPECT_EQ(first->GetLcid(), 0u);
    // A use count of 1 means the process-wide slot has let go of first, and only this test still
    // holds it.
    EXPECT_EQ(first.use_count(), 1);

    ReleaseCultureResources();
    EXPECT_EQ(GetCurrentCultureResources(), nullptr);
    // Releasing empties the slot; german stays valid through its shared_ptr.
    EXPECT_EQ(german->GetLcid(), 1031u);
}

// Readers build texts while the language changes under them: each keeps the
// module it took alive, and sees one whole text of some language.
TEST_F(ProcessModuleTest, LanguageSwitchUnderConcurrentLookups)
{
    CTempFolder dir, empty;
    WriteBytes(dir.Path() / "ClipvaneRes_de_DE.mo", Catalog("Unbekannte URL"));
    WriteBytes(dir.Path() / "ClipvaneRes_sv_SE.mo", Catalog("Ok\xC3\xA4nd URL"));
    // The test starts from an English module over dir, which also holds the two catalogs the swaps
    // load.
    SetCultureResources(std::make_shared<CCultureResources>(5002, 1033, dir.WidePath(), empty.WidePath()));

    constexpr int kReaders = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The latch counts the readers plus the main thread, so swapping begins only once every reader
    // is running.
    std::latch started(kReaders + 1);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            started.arrive_and_wait();
            while (!stop.load()) {
                // Holding the shared_ptr for the whole lookup keeps the module alive even if a
                // swap releases it from the slot meanwhile.
                std::shared_ptr<CCultureResources> module = GetCultureResources(5002, 0);
                const std::wstring text = LoadCultureString(module.get(), 10064, L"Unknown URL");
                // Any text other than the three whole translations counts as bad.
                if (text != L"Unknown URL" && text != L"Unbekannte URL" && text != L"Ok\u00e4nd URL")
                    bad.fetch_add(1);
            }
        });
    }
    started.arrive_and_wait();
    // Enough swaps that lookups and releases of old modules overlap often.
    const std::uint32_t languages[] = {1031, 1053, 1033};
    // Each swap installs a fresh module, cycling LCIDs 1031, 1053 and 1033.
    for (int i = 0; i < 300; ++i) {
        SetCultureResources(
            std::make_shared<CCultureResources>(5002, languages[i % 3], dir.WidePath(), empty.WidePath()));
    }
    // stop is set only after every swap, and each reader is joined before bad is read.
    stop.store(true);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
