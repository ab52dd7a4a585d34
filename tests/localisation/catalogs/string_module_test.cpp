// The shipped catalogs read through the program's own string module: each
// interface language finds its catalog and gets every text in translation,
// exactly as the PO source has it.

#include <gtest/gtest.h>

#include "core/util/text_utils.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"
#include "tests/localisation/catalogs/catalog_check.h"
#include "tests/localisation/catalogs/po_file.h"

using namespace catalogs;
using tarvell::util::Utf8ToWide;

namespace {

// Both folders come from build definitions: the PO sources to compare against, and the folder of
// compiled catalogs passed as the program folder.
const std::string kPoDir = CLIPVANE_PO_DIR;
const std::wstring kProgramFolder = Utf8ToWide(std::string_view(CLIPVANE_MO_DIR));

}  // namespace

TEST(CatalogsInStringModule, EveryLanguageShowsItsTranslations)
{
    TextTable texts;
    // CheckTemplate fills texts with id -> English text and returns its problems. The loop relies
    // on a clean template, because texts.at throws for an id the template lacks.
    ASSERT_TRUE(CheckTemplate(ReadPoFile(kPoDir + "/clipvane.pot"), texts).empty());
    for (const auto& c : g_SupportedCultures) {
        // The default culture ships no catalog; the second test covers it.
        if (c.lcid == g_DefaultCulture.lcid)
            continue;
        const std::string lang = std::string(c.languageCode.begin(), c.languageCode.end()) + "_" +
                                 std::string(c.countryCode.begin(), c.countryCode.end());
        SCOPED_TRACE(lang);
        const PoFile po = ReadPoFile(kPoDir + "/" + lang + ".po");
        ASSERT_TRUE(po.errors.empty());

        // An empty resource folder leaves the program folder as the only place searched.
        CCultureResources module(g_CurrentProductId, c.lcid, L"", kProgramFolder);
        ASSERT_TRUE(module.IsLibraryLoaded());
        const std::wstring name = std::wstring(g_CurrentProductName) + L"Res_" +
                                  std::wstring(c.languageCode) + L"_" + std::wstring(c.countryCode) + L".mo";
        EXPECT_TRUE(module.GetLibraryPath().ends_with(L"/" + name));

        size_t checked = 0;
        for (const auto& e : po.entries) {
            if (e.IsHeader())
                continue;
            // Each entry's context is its decimal string id; stoul throws on any other context.
            const uint32_t id = static_cast<uint32_t>(std::stoul(e.context));
            const std::wstring english = Utf8ToWide(std::string_view(texts.at(id)));
            const std::wstring shown = LoadCultureString(&module, id, english.c_str());
            EXPECT_EQ(shown, Utf8ToWide(std::string_view(e.msgstr.at(0)))) << "id " << id;
            ++checked;
        }
        // Equal counts mean the PO has one non-header entry per template text, with none missing
        // and none extra.
        EXPECT_EQ(checked, texts.size());
    }
}

TEST(CatalogsInStringModule, EnglishUsesTheBuiltInTexts)
{
    // No English catalog is shipped: the defaults passed by the callers are
    // the English texts.
    CCultureResources module(g_CurrentProductId, g_DefaultCulture.lcid, L"", kProgramFolder);
    EXPECT_FALSE(module.IsLibraryLoaded());
    // With no catalog loaded, the caller's default comes back unchanged.
    EXPECT_EQ(LoadCultureString(&module, 100033, L"Stop"), L"Stop");
}
