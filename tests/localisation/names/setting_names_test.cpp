#include <set>
#include <string>

#include <gtest/gtest.h>

#include "localisation/names/setting_names.h"

namespace {

using namespace tarvell::names;

// Every store key and registry value name is distinct, so no two settings
// can overwrite each other; the culture name's two constants meet in one key.
TEST(SettingNames, NamesAreDistinctKeys)
{
    std::set<std::wstring_view> all;
    for (std::wstring_view name : kAppSettingNames) {
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(all.insert(name).second) << std::string(name.begin(), name.end());
    }
    for (std::wstring_view name : kDownloaderOptionNames)
        EXPECT_TRUE(all.insert(name).second) << std::string(name.begin(), name.end());
    EXPECT_TRUE(all.insert(kWordToReplaceFNameReservedSymbol).second);
    EXPECT_EQ(all.size(), 28u + 9u + 1u);

    EXPECT_EQ(std::wstring_view(kCultureSettingName), std::wstring_view(kLanguageId));
    EXPECT_EQ(kAppSettingNames.front(), L"LanguageId");
    EXPECT_EQ(kAppSettingNames.back(), L"ShutdownAfterComplete");
}

TEST(SettingNames, PrivilegeNamesAreDistinct)
{
    std::set<std::wstring_view> names;
    for (const TPrivilegeName& p : kPrivilegeNames) {
        EXPECT_TRUE(p.name.starts_with(L"Se") && p.name.ends_with(L"Privilege"));
        EXPECT_FALSE(p.description.empty());
        names.insert(p.name);
    }
    EXPECT_EQ(names.size(), kPrivilegeNames.size());
    EXPECT_TRUE(names.contains(L"SeShutdownPrivilege"));
}

} // namespace
