#pragma once
// The operating-system record sent with a problem report, and its one-line
// description, e.g. "Debian GNU/Linux 12 (kernel 6.1.0-18-amd64, x86_64), 64-bit".
//
// Reading the system (GetOsVersionInfo) is kept apart from classifying what
// was read (ClassifyOsVersion), which is a pure function of its inputs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell::util {

struct TOsVersionInfo {
    std::int32_t osCode = 0;            // a Windows product code; 0 on this platform
    std::int32_t editionCode = 0;       // 0 on this platform
    std::int32_t architectureCode = 0;  // 1 x64, 2 x86, 3 Itanium, 0 other
    std::int32_t bitnessCode = 0;       // 1 64-bit, 2 32-bit, 0 unknown
    std::int32_t processorCount = 0;
    std::int32_t pageSize = 0;
    std::int32_t majorVersion = 0;      // of the kernel: 6 of "6.1.0-18-amd64"
    std::int32_t minorVersion = 0;      // 1
    std::int32_t buildNumber = 0;       // 0
    std::wstring servicePack;           // always empty here
    std::wstring distribution;          // NAME of os-release, e.g. "Debian GNU/Linux"
    std::wstring distributionVersion;   // VERSION_ID, else VERSION, e.g. "12"
    std::wstring kernelRelease;         // uname release, e.g. "6.1.0-18-amd64"
    std::wstring machine;               // uname machine, e.g. "x86_64"
};

// What the classification needs from the system.
struct TOsFacts {
    std::string osRelease;      // the text of the os-release file ("" when none)
    std::string kernelRelease;  // uname release
    std::string machine;        // uname machine
    std::int32_t processorCount = 0;
    std::int32_t pageSize = 0;
};

// The os-release files in the order they are looked for.
const std::vector<std::string>& DefaultOsReleasePaths();

// Reads the facts: the first os-release file of `osReleasePaths` that can be
// read, and uname. Returns 0, or the error of a failed uname.
std::uint32_t ReadOsFacts(const std::vector<std::string>& osReleasePaths, TOsFacts& facts);

// The value of `key` in an os-release text, unquoted and unescaped; empty
// when the key is missing.
std::string GetOsReleaseValue(std::string_view osRelease, std::string_view key);

// Fills `info` from `facts` alone (all fields start anew).
void ClassifyOsVersion(const TOsFacts& facts, TOsVersionInfo& info);

// Reads and classifies the running system. Returns 0, or the error of a
// failed read, with `info` then untouched.
std::uint32_t GetOsVersionInfo(TOsVersionInfo& info);
std::uint32_t GetOsVersionInfo(TOsVersionInfo& info, const std::vector<std::string>& osReleasePaths);

// The one-line description of a record.
std::wstring GetOsVersionText(const TOsVersionInfo& info);

} // namespace tarvell::util
