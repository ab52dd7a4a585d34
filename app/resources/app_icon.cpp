/*
 * Loads the program icon from embedded PNGs, one per listed size.
 */
#include "app/resources/app_icon.h"

#include <QString>

namespace apputil {

QList<int> GetAppIconSizes() { return {CLIPVANE_ICON_SIZES}; }

QIcon GetAppIcon()
{
    QIcon icon;
    for (const int size : GetAppIconSizes())
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/clipvane.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace apputil
