// Checks the shipped translation catalogs against the English template, and
// the compiled .mo files against their sources, so an incomplete or stale
// translation fails CI instead of showing English (or nothing) to the user.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"
#include "tests/localisation/catalogs/catalog_check.h"
#include "tests/localisation/catalogs/po_file.h"

using namespace catalogs;

namespace {

const std::string kPoDir = CLIPVANE_PO_DIR;
const std::string kMoDir = CLIPVANE_MO_DIR;

std::vector<std::string> BuiltLanguages()
{
    std::vector<std::string> out;
    std::istringstream in(CLIPVANE_CATALOG_LANGUAGES);
    std::string lang;
    while (std::getline(in, lang, ','))
        if (!lang.empty())
            out.push_back(lang);
    return out;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += "  " + l + "\n";
    return out;
}

std::string Narrow(std::wstring_view w)
{
    return std::string(w.begin(), w.end());  // the codes and names are ASCII
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TextTable LoadTemplate()
{
    TextTable texts;
    const auto problems = CheckTemplate(ReadPoFile(kPoDir + "/clipvane.pot"), texts);
    EXPECT_TRUE(problems.empty()) << "clipvane.pot:\n" << Join(problems);
    return texts;
}

}  // namespace

TEST(Catalogs, TemplateIsWellFormed)
{
    const TextTable texts = LoadTemplate();
    // Spot checks that the template is the program's own table: the texts the
    // error messages and the remaining-time line are built from.
    ASSERT_TRUE(texts.count(10003));
    EXPECT_EQ(texts.at(10003), "Unknown_error");
    ASSERT_TRUE(texts.count(100606));
    EXPECT_EQ(CountPlaceholders(texts.at(100606)), 3);
}

TEST(Catalogs, EveryCatalogFileIsBuilt)
{
    // A PO file the build does not list would never reach the users.
    std::set<std::string> files;
    for (const auto& de : std::filesystem::directory_iterator(kPoDir))
        if (de.path().extension() == ".po")
            files.insert(de.path().stem().string());
    const auto built = BuiltLanguages();
    EXPECT_EQ(files, std::set<std::string>(built.begin(), built.end()));
}

TEST(Catalogs, EverySupportedLanguageHasACompiledCatalog)
{
    // Every language the Language page offers, except the default whose texts
    // are built into the program, needs its catalog under the name the string
    // module looks for first: <product>Res_<lang>_<COUNTRY>.mo.
    const auto built = BuiltLanguages();
    std::set<std::string> expected;
    for (const auto& c : g_SupportedCultures) {
        if (c.lcid == g_DefaultCulture.lcid)
            continue;
        const std::string lang = Narrow(c.languageCode) + "_" + Narrow(c.countryCode);
        expected.insert(lang);
        EXPECT_TRUE(std::filesystem::is_regular_file(kMoDir + "/" + Narrow(g_CurrentProductName) +
                                                     "Res_" + lang + ".mo"))
            << lang;
    }
    EXPECT_EQ(expected.size(), kSupportedCultureCount - 1);
    EXPECT_EQ(std::set<std::string>(built.begin(), built.end()), expected);
}

TEST(Catalogs, EveryCatalogIsCompleteAndCompiled)
{
    const TextTable texts = LoadTemplate();
    ASSERT_FALSE(texts.empty());
    for (const auto& lang : BuiltLanguages()) {
        SCOPED_TRACE(lang);
        const PoFile po = ReadPoFile(kPoDir + "/" + lang + ".po");
        const auto problems = CheckCatalog(texts, po, lang);
        EXPECT_TRUE(problems.empty()) << lang << ".po:\n" << Join(problems);

        // The compiled catalog must hold exactly the source's entries: msgfmt
        // accepted the file, and the .mo is not left over from an older one.
        const std::string moPath = kMoDir + "/ClipvaneRes_" + lang + ".mo";
        ASSERT_TRUE(std::filesystem::is_regular_file(moPath)) << moPath;
        std::map<std::string, std::string> mo;
        std::string error;
        ASSERT_TRUE(ReadMoFile(ReadBytes(moPath), mo, error)) << moPath << ": " << error;
        EXPECT_EQ(mo.size(), po.entries.size()) << moPath;
        for (const auto& e : po.entries) {
            const auto it = mo.find(MoKey(e));
            if (it == mo.end()) {
                ADD_FAILURE() << moPath << " lacks id " << e.context << " (\"" << e.msgid << "\")";
                continue;
            }
            if (e.IsHeader()) {
                // msgfmt rewrites the header (it drops POT-Creation-Date).
                EXPECT_NE(it->second.find("Language: " + lang + "\n"), std::string::npos) << moPath;
                continue;
            }
            EXPECT_EQ(it->second, e.msgstr.empty() ? std::string() : e.msgstr[0])
                << moPath << ", id " << e.context;
        }
    }
}
