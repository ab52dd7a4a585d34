/*
 * Tests wide-string path helpers: joining with exactly one separator, building a file path from
 * directory, name and extension, splitting a path into its parts, and finding the running
 * executable. When trimming and splitting, both slash and backslash count as separators, while a
 * join always inserts a forward slash.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"

using namespace tarvell::util;

TEST(AppendPath, ExactlyOneSeparatorBetween)
{
    // Trailing separators of the path and leading separators of the part collapse into one '/'. An
    // empty path keeps a single root slash from an absolute part, so "//srv/share" becomes
    // "/srv/share". An empty part still leaves the trailing slash ("dir/") unless both are empty.
    struct Case { std::wstring path; const wchar_t* part; const wchar_t* out; } cases[] = {
        {L"/v", L"clip", L"/v/clip"},
        {L"/v//", L"/clip", L"/v/clip"},
        {L"/v\\\\", L"\\clip", L"/v\\clip"},     // a backslash counts as separator too
        {L"dir", L"", L"dir/"},
        {L"//", L"a", L"/a"},
        {L"/", L"a", L"/a"},
        {L"", L"a", L"a"},
        {L"", L"", L""},
        {L"", L"/home/x", L"/home/x"},           // an absolute first piece keeps its root
        {L"", L"//srv/share", L"/srv/share"},
        {L"a", L"b/c", L"a/b/c"},
    };
    // Each case is copied because AppendPath changes the path in place; before keeps the input for
    // the failure message.
    for (auto c : cases) {
        const std::wstring before = c.path;
        AppendPath(c.path, c.part);
        EXPECT_EQ(c.path, c.out) << before << L" + " << c.part;
    }
}

TEST(CombinePath, KeepsTheRootOfAnAbsoluteFirstPath)
{
    struct Case { const wchar_t* a; const wchar_t* b; const wchar_t* out; } cases[] = {
        {L"/home/x", L"a", L"/home/x/a"},
        {L"/", L"a", L"/a"},
        {L"/home/x/", L"/a", L"/home/x/a"},
        {L"rel", L"a", L"rel/a"},
        {L"", L"a", L"a"},
        {L"/home/x", L"", L"/home/x/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CombinePath(c.a, c.b), c.out) << c.a << L" + " << c.b;
}

TEST(MakeFilePath, ExtensionWithoutLeadingDots)
{
    // Leading dots of the extension are stripped. ".." therefore becomes an empty extension but
    // still adds the dot ("clip."), while "" adds no dot at all.
    struct Case { const wchar_t* dir; const wchar_t* name; const wchar_t* ext; const wchar_t* out; } cases[] = {
        {L"/v", L"clip", L"..mp4", L"/v/clip.mp4"},
        {L"/v", L"clip", L"mp4", L"/v/clip.mp4"},
        {L"/v", L"clip", L"", L"/v/clip"},
        {L"/v", L"clip", L"..", L"/v/clip."},
        {L"/v/", L"clip.part", L"webm", L"/v/clip.part.webm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeFilePath(c.dir, c.name, c.ext), c.out);
}

TEST(SplitPath, DirectoryNameAndExtension)
{
    // The extension starts after the last dot that follows the last separator, so the dot in
    // "/a.b/c" is ignored. The directory keeps its trailing separator. An empty path fails and
    // leaves all three outputs untouched.
    struct Case { const wchar_t* path; bool ok; const wchar_t* dir; const wchar_t* name; const wchar_t* ext; } cases[] = {
        {L"/home/x/clip.mp4", true, L"/home/x/", L"clip", L"mp4"},
        {L"/home/x/clip.part.mp4", true, L"/home/x/", L"clip.part", L"mp4"},
        {L"/home/x/", true, L"/home/x/", L"", L""},
        {L"clip", true, L"", L"clip", L""},
        {L"/a.b/c", true, L"/a.b/", L"c", L""},
        {L"\\dir\\f.txt", true, L"\\dir\\", L"f", L"txt"},
        {L"", false, L"keep", L"keep", L"keep"},
    };
    for (const auto& c : cases) {
        // Sentinel values show which outputs a failing split leaves alone.
        std::wstring dir = L"keep", name = L"keep", ext = L"keep";
        EXPECT_EQ(SplitPath(c.path, dir, name, ext), c.ok) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

TEST(SplitPath, RefusesOverlongParts)
{
    std::wstring dir, name, ext;
    // 255 characters for the name or the extension is accepted and 256 is refused;
    // GetPathDirectory also yields empty text for such a path.
    EXPECT_TRUE(SplitPath(L"/d/" + std::wstring(255, L'n') + L"." + std::wstring(255, L'e'), dir, name, ext));
    EXPECT_FALSE(SplitPath(L"/d/" + std::wstring(256, L'n'), dir, name, ext));
    EXPECT_FALSE(SplitPath(L"/d/n." + std::wstring(256, L'e'), dir, name, ext));
    EXPECT_EQ(GetPathDirectory(L"/d/" + std::wstring(256, L'n')), L"");
    EXPECT_EQ(GetPathDirectory(L"/usr/bin/true"), L"/usr/bin/");
}

TEST(ModulePath, IsTheRunningExecutable)
{
    const std::wstring path = GetModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), L'/');
    // X_OK checks that the file is executable by this process.
    EXPECT_EQ(access(WideToUtf8(path).c_str(), X_OK), 0);
    const std::wstring dir = GetModuleDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'/');
    // The module directory must be a prefix of the module path.
    EXPECT_EQ(path.compare(0, dir.size(), dir), 0);
}
