#include <cwctype>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/user_dirs.h"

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
    const std::string dataHome = tarvell::platform::GetUserDataHome();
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
    // The data folder holds the history and the logs: private to the user.
    if (!tarvell::platform::CreateFolderTree(tarvell::util::WideToUtf8(path), 0700))
        return {};
    return path;
}

std::wstring GetProductShareDir(std::int32_t productId, const std::wstring& programFolder)
{
    std::wstring folderName = GetProductName(productId);
    const std::wstring executableFolder =
        programFolder.empty() ? tarvell::util::GetModuleDirectory() : programFolder;
    if (folderName.empty() || executableFolder.empty())
        return {};
    for (wchar_t& c : folderName)
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    // The executable's path is already resolved, so "bin/.." can be cut
    // without asking the file system.
    const std::filesystem::path share = (std::filesystem::path(tarvell::util::WideToUtf8(executableFolder)) / ".." /
                                         "share" / tarvell::util::WideToUtf8(folderName))
                                            .lexically_normal();
    std::wstring path = tarvell::util::Utf8ToWide(share.string());
    if (path.empty() || path.back() != L'/')
        path += L'/';
    return path;
}
