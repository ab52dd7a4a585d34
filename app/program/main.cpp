// Starts the program.
#include <QApplication>

#include "app/main/main_dlg.h"
#include "app/startup/clipvane_program.h"
#include "app/startup/main_dlg_app_host.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipvane"));
    QApplication::setOrganizationName(QStringLiteral("TARVELL"));
    int result = 0;
    {
        // The program gets a factory that builds its main window around the dialog host the
        // program provides.
        CClipvaneProgram program([](CClipvaneProgram& p) {
            return CClipvaneProgram::MakeMainWindow(std::make_unique<CMainDlg>(p.GetMainDlgHost()));
        });
        // The inner block destroys the program object before main returns, while the QApplication
        // still exists.
        result = program.InitInstance();
    }
    return result;
}
