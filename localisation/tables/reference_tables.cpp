#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"

namespace {

// The user's data folder: $XDG_DATA_HOME when it is set to an absolute path
// (relative values are ignored, as the base-directory rules say), else the
// home folder's .local/share. Empty when neither can be named.
std::string GetUserDataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home;
    const char* env = std::getenv("HOME");
    if (env && env[0] == '/') {
        home = env;
    } else {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    return home + "/.local/share";
}

// Creates every missing level of an absolute path, each new one with mode
// 0700 (the data folder holds the history and the logs). True when the path
// is a folder afterwards.
bool CreateFolderTree(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        const std::string level = path.substr(0, next);
        if (next > pos && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool FindCultureInfo(std::uint32_t lcid, TCultureInfo& out)
{
    const TCultureInfo* row = FindCultureRow(lcid);
    if (!row)
        return false;
    out = *row;
    return true;
}

std::wstring GetProductName(std::int32_t productId)
{
    const TProductInfo* row = FindProductRow(productId);
    return row ? std::wstring(row->name) : std::wstring();
}

std::wstring GetAppDataDir(std::int32_t parentProductId, std::int32_t productId)
{
    using tarvell::util::AppendPath;
    const std::wstring productName = GetProductName(productId);
    if (productName.empty())
        return {};
    const std::string dataHome = GetUserDataHome();
    if (dataHome.empty())
        return {};
    std::wstring path = tarvell::util::Utf8ToWide(dataHome);
    // A folder name that is not valid UTF-8 cannot be named as a wide string.
    if (tarvell::util::WideToUtf8(path) != dataHome)
        return {};
    AppendPath(path, L"TARVELL");
    // A product of a family lives in its parent's folder. Without a known
    // parent it keeps a folder of its own rather than sharing TARVELL.
    if (parentProductId != 0) {
        const std::wstring parentName = GetProductName(parentProductId);
        if (!parentName.empty())
            AppendPath(path, parentName);
    }
    AppendPath(path, productName);
    if (!CreateFolderTree(tarvell::util::WideToUtf8(path)))
        return {};
    return path;
}
