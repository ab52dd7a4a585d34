// The program's own icon: set for the application at start-up, and shown by
// the windows that carry it (main window, settings sheet, About page, log
// window, shutdown countdown, desktop alert) even outside the program's run.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/controls/desktop_alert_wnd.h"
#include "app/dialogs/about_dlg.h"
#include "app/dialogs/confirm_shutdown_dlg.h"
#include "app/dialogs/logs_dlg.h"
#include "app/dialogs/settings_dlg.h"
#include "app/main/main_dlg.h"
#include "app/startup/clipvane_program.h"
#include "app/startup/main_dlg_app_host.h"
#include "localisation/names/setting_names.h"
#include "tests/app/dialogs/dialogs_test_support.h"
#include "tests/app/dialogs/fake_app.h"
#include "tests/app/support/qt_test_main.h"

namespace {

// The picture of one size as the build draws it for the desktop.
QImage DrawnIcon(int size)
{
    // Builds the path from CLIPVANE_ICON_DIR with the size used twice, so 32 gives
    // ".../32x32/apps/clipvane.png". It converts to premultiplied ARGB so that the comparison does
    // not depend on the format the file was stored in. A missing file gives a null image.
    return QImage(QStringLiteral(CLIPVANE_ICON_DIR "/%1x%1/apps/clipvane.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Picks the reference file by the pixmap's own width, so a 16-pixel pixmap is compared only with
// the 16x16 drawing. Both null checks are needed because two null images would otherwise compare
// equal.
bool IsProgramPicture(const QPixmap& picture)
{
    const QImage drawn = DrawnIcon(picture.width());
    return !picture.isNull() && !drawn.isNull() &&
           picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == drawn;
}

bool IsProgramIcon(const QIcon& icon)
{
    // Every one of these four sizes must match its drawn file pixel for pixel. One mismatch fails
    // the whole icon.
    for (const int size : {16, 32, 48, 256}) {
        if (!IsProgramPicture(icon.pixmap(size, size)))
            return false;
    }
    return true;
}

// The picture a window shows in one of its labels.
QPixmap LabelPicture(QWidget* window)
{
    // Returns the first label that has a pixmap, in findChildren order. When there is none it
    // returns an empty pixmap, which IsProgramPicture rejects.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            return label->pixmap();
    }
    return {};
}

} // namespace

class ProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    // The application icon is cleared first, so only start-up can set it again. The checks run
    // from a zero-delay timer, once InitInstance has entered the event loop. They only set flags,
    // and the flags are verified after InitInstance returns, because a failing QVERIFY inside a
    // lambda returns from the lambda alone. Closing the main window at the end is what lets the
    // run finish.
    void startUpSetsItForEveryWindow()
    {
        QApplication::setWindowIcon(QIcon());
        bool application = false, mainWindow = false, logWindow = false, sheet = false, aboutPage = false,
             alert = false;
        CClipvaneProgram program([&](CClipvaneProgram& p) {
            auto dialog = std::make_unique<CMainDlg>(p.GetMainDlgHost());
            CMainDlg* window = dialog.get();
            QTimer::singleShot(0, window, [&, window] {
                application = IsProgramIcon(QApplication::windowIcon());
                mainWindow = IsProgramIcon(window->windowIcon());
                logWindow = IsProgramIcon(p.GetLogsDlg()->windowIcon());
                // This timer fires while RunSettingsDialog runs its modal loop, so the settings
                // sheet is then the active modal widget. reject() ends that loop and lets
                // RunSettingsDialog return.
                QTimer::singleShot(0, [&] {
                    auto* settings = qobject_cast<CSettingsDlg*>(QApplication::activeModalWidget());
                    QVERIFY(settings != nullptr);
                    sheet = IsProgramIcon(settings->windowIcon());
                    aboutPage = IsProgramPicture(LabelPicture(settings->GetAboutPage()));
                    settings->reject();
                });
                p.RunSettingsDialog(window);
                p.GetSettingsStore().SetBool(tarvell::names::kPlaySoundWhenComplete, false);
                {
                    // The state is written while the holder is locked through a lock_guard. The
                    // lock is released at the end of the block, before ShowFinalState is called.
                    std::lock_guard g(window->StateHolder());
                    window->StateHolder().Value().state = CMainDlg::kStateDownloadComplete;
                }
                window->ShowFinalState();
                // The alert flag stays false when ShowFinalState created no alert window.
                alert = window->GetAlertWindow() != nullptr && IsProgramPicture(LabelPicture(window->GetAlertWindow()));
                window->close();
            });
            return CClipvaneProgram::MakeMainWindow(std::move(dialog));
        });
        // InitInstance returns only after the main window closes, so every flag has been set or
        // left false by then.
        QCOMPARE(program.InitInstance(), 0);
        QVERIFY(application);
        QVERIFY(mainWindow);
        QVERIFY(logWindow);
        QVERIFY(sheet);
        QVERIFY(aboutPage);
        QVERIFY(alert);
    }

    // No program runs here and the application icon is cleared, so each window must carry the icon
    // on its own. CFakeApp supplies the host that the settings sheet needs.
    void windowsShowItOutsideTheProgram()
    {
        QApplication::setWindowIcon(QIcon());
        dialogs_test::CFakeApp app;
        CSettingsDlg sheet(app.host);
        QVERIFY(IsProgramIcon(sheet.windowIcon()));
        QVERIFY(IsProgramPicture(LabelPicture(sheet.GetAboutPage())));
        CLogsDlg logs(nullptr);
        QVERIFY(IsProgramIcon(logs.windowIcon()));
        CConfirmShutdownDlg countdown(nullptr, nullptr, new dialogs_test::CFakeTickTimer);
        QVERIFY(IsProgramIcon(countdown.windowIcon()));
    }
};

CLIPVANE_QT_TEST(ProgramIconTest);

#include "program_icon_test.moc"
