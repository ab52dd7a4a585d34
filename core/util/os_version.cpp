/*
 * Describes the running Linux system in two steps. ReadOsFacts gathers raw facts: uname's kernel
 * release and machine, the first readable os-release file, the processor count and the page size.
 * ClassifyOsVersion turns those facts into a TOsVersionInfo holding version numbers, architecture
 * and bitness codes, and single-line texts. GetOsVersionInfo runs both steps and stops early if
 * uname fails. GetOsVersionText renders the result as one line.
 */
#include "core/util/os_version.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "core/util/text_utils.h"
#include "platform/fs/fs_error.h"

namespace tarvell::util {

namespace {

// os-release files are small; a larger one is not what we look for.
constexpr std::size_t kMaxOsReleaseSize = 64 * 1024;

// Strips the six ASCII whitespace characters from both ends without copying; an all-blank input
// gives an empty view.
std::string_view TrimView(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// One assignment value in shell-like quoting, as os-release uses it.
std::string Unquote(std::string_view v)
{
    std::string out;
    // A quoted value is read only up to its matching closing quote, so a trailing comment is
    // dropped: "Debian" # x gives Debian. An unclosed quote runs to the end, and single quotes
    // take backslashes literally.
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
        const char quote = v.front();
        for (std::size_t i = 1; i < v.size(); ++i) {
            const char c = v[i];
            if (c == quote)
                break;
            // Inside double quotes a backslash escapes only what the shell
            // would: $ ` " and the backslash itself.
            if (quote == '"' && c == '\\' && i + 1 < v.size() &&
                std::string_view("$`\"\\").find(v[i + 1]) != std::string_view::npos)
                out.push_back(v[++i]);
            else
                out.push_back(c);
        }
        return out;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size())
            out.push_back(v[++i]);
        else
            out.push_back(v[i]);
    }
    return out;
}

// Reads leading digits and then one dot, leaving s at the next field; any other stop empties s, so
// later calls return 0. "6.1.0-18" gives 6, then 1, then 0. Once n reaches 1000000000, further
// digits are consumed without changing it.
std::int32_t TakeNumber(std::string_view& s)
{
    std::int64_t n = 0;
    bool any = false;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        if (n < 1000000000)
            n = n * 10 + (s.front() - '0');
        s.remove_prefix(1);
        any = true;
    }
    if (any && !s.empty() && s.front() == '.')
        s.remove_prefix(1);
    else
        s = {};
    return static_cast<std::int32_t>(n);
}

// Matching is exact, and arm64 is listed before the "arm" prefix test, so it counts as 64-bit. An
// unknown name leaves both codes as ClassifyOsVersion's reset left them.
void ClassifyMachine(std::string_view m, TOsVersionInfo& info)
{
    const auto is = [&](std::initializer_list<std::string_view> names) {
        for (auto n : names)
            if (m == n)
                return true;
        return false;
    };
    if (is({"x86_64", "amd64"})) {
        info.architectureCode = 1;
        info.bitnessCode = 1;
    } else if (is({"i386", "i486", "i586", "i686", "x86"})) {
        info.architectureCode = 2;
        info.bitnessCode = 2;
    } else if (m == "ia64") {
        info.architectureCode = 3;
        info.bitnessCode = 1;
    } else if (is({"aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "loongarch64",
                   "sparc64", "alpha"})) {
        info.bitnessCode = 1;
    } else if (m.substr(0, 3) == "arm" || is({"ppc", "mips", "s390", "riscv32", "sparc"})) {
        info.bitnessCode = 2;
    }
}

// Texts from outside go into a one-line description: no control characters.
std::wstring OneLine(const std::string& utf8)
{
    // Replaces each C0 control character and DEL with a space before trimming, so a newline inside
    // NAME cannot split the description.
    std::wstring text = Utf8ToWide(utf8);
    for (wchar_t& c : text)
        if (c < 0x20 || c == 0x7F)
            c = L' ';
    TrimString(text);
    return text;
}

} // namespace

// Built once and returned by reference; /etc comes first because ReadOsFacts takes the first file
// that opens.
const std::vector<std::string>& DefaultOsReleasePaths()
{
    static const std::vector<std::string> paths = {"/etc/os-release", "/usr/lib/os-release"};
    return paths;
}

std::string GetOsReleaseValue(std::string_view osRelease, std::string_view key)
{
    std::string value;
    std::size_t pos = 0;
    // Skips blank lines, # comments and lines without '='; the key must match exactly after
    // trimming. Scanning continues past a match, so ID=a followed by ID=b gives b.
    while (pos < osRelease.size()) {
        std::size_t end = osRelease.find('\n', pos);
        if (end == std::string_view::npos)
            end = osRelease.size();
        const std::string_view line = TrimView(osRelease.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || TrimView(line.substr(0, eq)) != key)
            continue;
        value = Unquote(TrimView(line.substr(eq + 1)));  // a later assignment wins
    }
    return value;
}

std::uint32_t ReadOsFacts(const std::vector<std::string>& osReleasePaths, TOsFacts& facts)
{
    struct utsname uts {};
    // On failure, errno is mapped to a platform error code; facts is untouched because everything
    // is read into a local and moved in only at the end.
    if (uname(&uts) != 0)
        return tarvell::platform::ErrnoToWin32(errno);
    TOsFacts read;
    read.kernelRelease = uts.release;
    read.machine = uts.machine;
    for (const std::string& path : osReleasePaths) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        // Reads at most kMaxOsReleaseSize bytes and shrinks the buffer to gcount, so a longer file
        // is cut short rather than skipped; an empty file that opens still wins.
        std::string text(kMaxOsReleaseSize, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        read.osRelease = std::move(text);
        break;
    }
    // sysconf gives -1 on failure; that value and zero are both stored as 0.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const long pageSize = sysconf(_SC_PAGESIZE);
    read.processorCount = processors > 0 ? static_cast<std::int32_t>(processors) : 0;
    read.pageSize = pageSize > 0 ? static_cast<std::int32_t>(pageSize) : 0;
    facts = std::move(read);
    return 0;
}

void ClassifyOsVersion(const TOsFacts& facts, TOsVersionInfo& info)
{
    // Starting from a fresh value keeps fields not set below, such as servicePack, free of data
    // from an earlier call.
    info = TOsVersionInfo{};
    info.processorCount = facts.processorCount;
    info.pageSize = facts.pageSize;

    std::string_view release = facts.kernelRelease;
    info.majorVersion = TakeNumber(release);
    info.minorVersion = TakeNumber(release);
    info.buildNumber = TakeNumber(release);
    ClassifyMachine(facts.machine, info);

    // NAME with VERSION_ID ("Debian GNU/Linux" "12"); without NAME the
    // pretty name alone; without any, the default that os-release defines.
    std::string name = GetOsReleaseValue(facts.osRelease, "NAME");
    std::string version = GetOsReleaseValue(facts.osRelease, "VERSION_ID");
    if (version.empty())
        version = GetOsReleaseValue(facts.osRelease, "VERSION");
    if (name.empty()) {
        name = GetOsReleaseValue(facts.osRelease, "PRETTY_NAME");
        if (!name.empty())
            version.clear();
    }
    info.distribution = OneLine(name.empty() ? std::string("Linux") : name);
    info.distributionVersion = OneLine(version);
    info.kernelRelease = OneLine(facts.kernelRelease);
    info.machine = OneLine(facts.machine);
}

std::uint32_t GetOsVersionInfo(TOsVersionInfo& info)
{
    return GetOsVersionInfo(info, DefaultOsReleasePaths());
}

std::uint32_t GetOsVersionInfo(TOsVersionInfo& info, const std::vector<std::string>& osReleasePaths)
{
    TOsFacts facts;
    const std::uint32_t status = ReadOsFacts(osReleasePaths, facts);
    if (status != 0)
        return status;
    ClassifyOsVersion(facts, info);
    return 0;
}

std::wstring GetOsVersionText(const TOsVersionInfo& info)
{
    // Builds, e.g., "Debian GNU/Linux 12 (kernel 6.1.0, x86_64), 64-bit". Empty parts are skipped
    // along with their separators, and the machine is shown only inside the kernel parentheses.
    std::wstring text = info.distribution.empty() ? std::wstring(L"Linux") : info.distribution;
    if (!info.distributionVersion.empty())
        text += L" " + info.distributionVersion;
    if (!info.servicePack.empty())
        text += L" " + info.servicePack;
    if (!info.kernelRelease.empty()) {
        text += L" (kernel " + info.kernelRelease;
        if (!info.machine.empty())
            text += L", " + info.machine;
        text += L")";
    }
    if (info.bitnessCode == 1)
        text += L", 64-bit";
    else if (info.bitnessCode == 2)
        text += L", 32-bit";
    return text;
}

} // namespace tarvell::util
