/*
 * Derives the default download folder from the per-user data folder and opens the URL history file
 * with the desktop's handler.
 */
#include "app/history/output_folder.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QUrl>

#include "app/util/file_name_utils.h"
#include "core/util/path_utils.h"
#include "core/util/text_utils.h"

namespace apputil {

void GetDefaultOutputDir(std::wstring& folder)
{
    std::wstring data;
    GetProductAppDataDir(data);
    // An empty data folder gives an empty result rather than a relative "Videos".
    folder = data.empty() ? std::wstring() : tarvell::util::CombinePath(data, L"Videos");
}

bool OpenUrlHistoryFile(const std::wstring& path)
{
    struct stat st {};
    // The file is checked first, so a missing path or a directory returns false without asking the
    // desktop.
    if (path.empty() || stat(tarvell::util::WideToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdWString(path)));
}

} // namespace apputil
