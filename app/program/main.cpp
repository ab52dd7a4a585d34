// Starts the main window.
#include <QApplication>

#include "app/main/main_dlg.h"
#include "app/main/main_dlg_basic_host.h"
#include "app/util/qt_clipboard.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/product_table.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipvane"));
    QApplication::setOrganizationName(QStringLiteral("TARVELL"));
    GetCultureResources(g_CurrentProductId, 1033);
    int result = 0;
    {
        apputil::CQtClipboardInstaller clipboard;
        CMainDlgBasicHost host;
        CMainDlg dialog(host);
        result = dialog.exec();
    }
    ReleaseCultureResources();
    return result == QDialog::Accepted || result == QDialog::Rejected ? 0 : result;
}
