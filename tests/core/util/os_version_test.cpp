/*
 * Tests how an OS description is built from os-release text plus kernel facts. Facts() fills a
 * TOsFacts from a fixture file in the OS_RELEASE_FIXTURES directory, with fixed processor and page
 * counts, so ClassifyOsVersion runs without touching the live system. GetOsVersionText then
 * formats the classified TOsVersionInfo. Other tests cover the os-release value parser, falling
 * back through a list of candidate files, and a description of the running machine.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/util/os_version.h"
#include "core/util/text_utils.h"

using namespace tarvell::util;

namespace {

std::string FixturePath(const std::string& name)
{
    return std::string(OS_RELEASE_FIXTURES) + "/" + name;
}

std::string Fixture(const std::string& name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    // Reads the whole file in binary mode, so line endings stay as written; a missing file yields
    // empty text.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TOsFacts Facts(const std::string& fixture, std::string release = "6.1.0-18-amd64", std::string machine = "x86_64")
{
    TOsFacts f;
    // An empty fixture name leaves osRelease empty. This is the last case below, where the
    // description falls back to plain "Linux".
    f.osRelease = fixture.empty() ? std::string() : Fixture(fixture);
    f.kernelRelease = std::move(release);
    f.machine = std::move(machine);
    f.processorCount = 4;
    f.pageSize = 4096;
    return f;
}

} // namespace

TEST(OsVersion, DescriptionsFromOsReleaseFiles)
{
    // Each description is the distribution name, then the kernel release and machine in
    // parentheses. The 64-bit or 32-bit suffix appears only for a machine name that is recognised,
    // so "mystery" gets none.
    struct Case { const char* fixture; const char* release; const char* machine; const wchar_t* text; } cases[] = {
        {"debian12", "6.1.0-18-amd64", "x86_64", L"Debian GNU/Linux 12 (kernel 6.1.0-18-amd64, x86_64), 64-bit"},
        {"ubuntu2204", "5.15.0-101-generic", "x86_64", L"Ubuntu 22.04 (kernel 5.15.0-101-generic, x86_64), 64-bit"},
        {"arch", "6.8.2-arch2-1", "x86_64", L"Arch Linux (kernel 6.8.2-arch2-1, x86_64), 64-bit"},
        {"version_only", "6.6.20", "aarch64", L"Example OS 3 \"Quoted\" Edition (kernel 6.6.20, aarch64), 64-bit"},
        {"pretty_only", "4.19.0", "i686", L"Minimal Linux 1.0 (kernel 4.19.0, i686), 32-bit"},
        {"crlf", "5.10.0", "armv7l", L"Evil [31mOS 1\\n2 (kernel 5.10.0, armv7l), 32-bit"},
        {"", "6.1.0", "mystery", L"Linux (kernel 6.1.0, mystery)"},
    };
    for (const auto& c : cases) {
        TOsVersionInfo info;
        ClassifyOsVersion(Facts(c.fixture, c.release, c.machine), info);
        EXPECT_EQ(GetOsVersionText(info), c.text) << c.fixture;
    }
}

TEST(OsVersion, NumericCodes)
{
    // The expected major, minor and build numbers come from the leading numeric parts of the
    // release. "6.1.0-18-amd64" stops at the dash, "6.6" gives build 0, and "garbage" gives zeros.
    // The arch and bits codes come from the machine name alone.
    struct Case { const char* release; const char* machine; int arch, bits, major, minor, build; } cases[] = {
        {"6.1.0-18-amd64", "x86_64", 1, 1, 6, 1, 0},
        {"5.15.146", "i686", 2, 2, 5, 15, 146},
        {"2.6.32", "ia64", 3, 1, 2, 6, 32},
        {"6.6", "aarch64", 0, 1, 6, 6, 0},
        {"garbage", "", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TOsVersionInfo info;
        info.osCode = 77;                // stale values must not survive
        info.servicePack = L"stale";
        ClassifyOsVersion(Facts("debian12", c.release, c.machine), info);
        // osCode, editionCode and servicePack are reset on every call, whatever the input.
        EXPECT_EQ(info.osCode, 0) << c.release;
        EXPECT_EQ(info.editionCode, 0);
        EXPECT_TRUE(info.servicePack.empty());
        EXPECT_EQ(info.architectureCode, c.arch) << c.machine;
        EXPECT_EQ(info.bitnessCode, c.bits) << c.machine;
        EXPECT_EQ(info.majorVersion, c.major) << c.release;
        EXPECT_EQ(info.minorVersion, c.minor) << c.release;
        EXPECT_EQ(info.buildNumber, c.build) << c.release;
        EXPECT_EQ(info.processorCount, 4);
        EXPECT_EQ(info.pageSize, 4096);
    }
}

TEST(OsVersion, OsReleaseValueQuoting)
{
    // Covers a comment line, double and single quoting, spaces around key and value, a repeated
    // key and a backslash outside quotes.
    const std::string text =
        "# comment=ignored\n"
        "A=plain\n"
        "B=\"double \\$x \\\" \\\\ \\n\"\n"
        "C='single \\x'\n"
        "  D = spaced  \n"
        "E=first\n"
        "E=second\n"
        "F=esc\\ aped\n";
    struct Case { const char* key; const char* value; } cases[] = {
        {"A", "plain"}, {"B", "double $x \" \\ \\n"}, {"C", "single \\x"}, {"D", "spaced"},
        {"E", "second"}, {"F", "esc aped"}, {"comment", ""}, {"MISSING", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetOsReleaseValue(text, c.key), c.value) << c.key;
}

TEST(OsVersion, ReadsTheFirstFileThatExists)
{
    TOsVersionInfo info;
    // The first path does not exist and is skipped. Kernel release and machine still come from the
    // running system, not from the file.
    ASSERT_EQ(GetOsVersionInfo(info, {FixturePath("does-not-exist"), FixturePath("ubuntu2204")}), 0u);
    EXPECT_EQ(info.distribution, L"Ubuntu");
    EXPECT_EQ(info.distributionVersion, L"22.04");

    struct utsname uts {};
    ASSERT_EQ(uname(&uts), 0);
    EXPECT_EQ(info.kernelRelease, Utf8ToWide(uts.release));
    EXPECT_EQ(info.machine, Utf8ToWide(uts.machine));
    EXPECT_GT(info.processorCount, 0);
    EXPECT_GT(info.pageSize, 0);

    // With no readable file the call still succeeds, and the distribution falls back to "Linux".
    ASSERT_EQ(GetOsVersionInfo(info, {FixturePath("does-not-exist")}), 0u);
    EXPECT_EQ(info.distribution, L"Linux");
}

TEST(OsVersion, RunningSystemHasADescription)
{
    TOsVersionInfo info;
    ASSERT_EQ(GetOsVersionInfo(info), 0u);
    const std::wstring text = GetOsVersionText(info);
    // Whatever the distribution, the text always contains the kernel release in the "(kernel "
    // form.
    EXPECT_NE(text.find(L"(kernel " + info.kernelRelease), std::wstring::npos) << text;
}
