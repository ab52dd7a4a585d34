#include "app/dialogs/dialog_host.h"

#include <QDesktopServices>

namespace apputil {

bool OpenHostUrl(const TDialogHost& host, const QUrl& url)
{
    if (host.openUrl)
        return host.openUrl(url);
    return QDesktopServices::openUrl(url);
}

} // namespace apputil
