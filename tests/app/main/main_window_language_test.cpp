// A language chosen while the window runs reaches every text the window
// shows, in every state of an operation: after the switch the window shows
// exactly what it shows when it ran in that language from the start.
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/controls/custom_tool_tip_ctrl.h"
#include "app/main/main_messages.h"
#include "localisation/names/setting_names.h"
#include "localisation/strings/culture_resources.h"
#include "tests/app/main/main_test_support.h"
#include "tests/app/support/qt_test_main.h"
#include "tests/localisation/common/mo_fixture.h"

using maintest::TextOf;
using tarvell::dwnld::TMediaFile;
namespace names = tarvell::names;

namespace {

// Builds a message catalog in a temporary directory and runs each operation twice on a fresh host
// and window: once with the catalog installed before the window is made, and once with no catalog
// until the operation is done, when it is installed and OnCultureChanged is called. Texts gathers
// every text the window holds, and the two runs must match item by item. Post blocks until the
// window has handled each message, so every step is finished before the next. SetState and
// Progress write the shared state under its lock before posting. cleanup clears the culture
// resources so no test leaves the catalog installed.
constexpr std::uint32_t kTestLanguage = 1049;

// A catalog in which every text of the window reads "‹id›".
class CTestCatalog {
public:
    // If the file cannot be opened no catalog is written, and the check that the catalog is read
    // then fails, rather than both runs matching untranslated.
    CTestCatalog()
    {
        std::vector<clipvane_test::TMoEntry> entries{clipvane_test::MoHeader()};
        auto add = [&](std::uint32_t first, std::uint32_t last) {
            // Ranges include both ends, so add(100, 200) adds 101 entries.
            for (std::uint32_t id = first; id <= last; ++id)
                entries.push_back(clipvane_test::MoText(id, "x", "\xE2\x80\xB9" + std::to_string(id) + "\xE2\x80\xBA"));
        };
        add(100, 200);        // the window's menu
        add(10000, 10200);    // error texts
        add(100000, 101000);  // the interface
        QFile file(m_dir.filePath(QStringLiteral("ClipvaneRes_ru_RU.mo")));
        if (file.open(QIODevice::WriteOnly)) {
            const std::string bytes = clipvane_test::BuildMo(entries);
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
    }
    std::shared_ptr<CCultureResources> Module() const
    {
        // Each call builds a new resources object over the same directory, so the catalog object
        // must outlive every module it hands out: QTemporaryDir removes the directory when
        // destroyed.
        return std::make_shared<CCultureResources>(5002, kTestLanguage, m_dir.path().toStdWString());
    }

private:
    QTemporaryDir m_dir;
};

void Post(CMainDlg& dlg, std::uint32_t message)
{
    // The spy exists before the post, so a message handled at once is still counted; waiting
    // longer than 10000 ms fails the check.
    QSignalSpy handled(&dlg, &CMainDlg::messageHandled);
    QCoreApplication::postEvent(&dlg, new mainmsg::CMainWindowMessage(message, 0, 0));
    QVERIFY(handled.wait(10000));
}

// Every text of the window, shown or hidden: controls, hints and menu.
QStringList Texts(CMainDlg& dlg)
{
    // Both runs' lists are compared by index, so this order of title, widgets, actions and hints
    // must be the same in both.
    QStringList texts{dlg.windowTitle()};
    for (QWidget* w : dlg.findChildren<QWidget*>())
        texts << w->objectName() + QStringLiteral(": ") + TextOf(w);
    for (QAction* action : dlg.actions())
        texts << action->text();
    const CCustomToolTipCtrl* hints = dlg.findChild<CCustomToolTipCtrl*>();
    // Hints are read for these four buttons only, since they are not part of any widget's text.
    for (int id : {CMainDlg::IDC_PASTE, CMainDlg::IDC_OPEN_URL, CMainDlg::IDC_OPEN_OUTPUT_DIR, CMainDlg::IDC_DOWNLOAD})
        texts << hints->GetToolTipText(id);
    return texts;
}

TMediaFile File(std::uint64_t id)
{
    TMediaFile file;
    file.fileId = id;
    file.format = 1002;
    file.width = 640;
    file.height = 360;
    file.url = L"http://h/f";
    return file;
}

// The files list is cleared each time, so a state without a file has none and no selection (-1);
// the posted update and ShowFinalState then draw the state as if an operation had reached it.
void SetState(CMainDlg& dlg, int state, bool withFile, TResult error = 0)
{
    {
        std::lock_guard g(dlg.StateHolder());
        auto& s = dlg.StateHolder().Value();
        s.state = state;
        s.error = error;
        s.item.title = L"Sample";
        s.item.author = L"Ann";
        s.files.clear();
        if (withFile)
            s.files = {File(1), File(2)};
        s.selectedFile = withFile ? 0 : -1;
    }
    Post(dlg, mainmsg::WM_UPDATE_VIDEO_INFO);
    dlg.ShowFinalState();
}

// Example: written 1500000 of total 3000000 at speed 2.5 gives a download halfway through.
void Progress(CMainDlg& dlg, std::int64_t written, std::int64_t total, double speed)
{
    {
        std::lock_guard g(dlg.StateHolder());
        dlg.StateHolder().Value().bytesWritten = written;
        dlg.StateHolder().Value().totalBytes = total;
        dlg.StateHolder().Value().averageSpeed = speed;
    }
    Post(dlg, mainmsg::WM_DOWNLOADER_PROGRESS);
}

} // namespace

class MainWindowLanguageTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetCultureResources(nullptr); }

    void aLiveSwitchReachesEveryText_data()
    {
        QTest::addColumn<std::function<void(CMainDlg&)>>("operation");
        using TOp = std::function<void(CMainDlg&)>;
        QTest::newRow("nothing done yet") << TOp([](CMainDlg&) {});
        QTest::newRow("recognizing") << TOp([](CMainDlg& dlg) { Post(dlg, mainmsg::WM_URL_RECOGNIZER_STARTED); });
        QTest::newRow("recognized") << TOp([](CMainDlg& dlg) { SetState(dlg, CMainDlg::kStateRecognized, true); });
        QTest::newRow("nothing recognized")
            << TOp([](CMainDlg& dlg) { SetState(dlg, CMainDlg::kStateRecognized, false, MakeResult(12001, 0)); });
        QTest::newRow("download starting") << TOp([](CMainDlg& dlg) {
            SetState(dlg, CMainDlg::kStateRecognized, true);
            Post(dlg, mainmsg::WM_DOWNLOADER_STARTED);
        });
        QTest::newRow("downloading") << TOp([](CMainDlg& dlg) {
            SetState(dlg, CMainDlg::kStateRecognized, true);
            Post(dlg, mainmsg::WM_DOWNLOADER_STARTED);
            Progress(dlg, 0, 0, 0);
            Progress(dlg, 1500000, 3000000, 2.5);
        });
        QTest::newRow("download stopped")
            << TOp([](CMainDlg& dlg) { SetState(dlg, CMainDlg::kStateDownloadStopped, true); });
        QTest::newRow("download failed") << TOp(
            [](CMainDlg& dlg) { SetState(dlg, CMainDlg::kStateDownloadFailed, true, MakeResult(11012, 5)); });
        QTest::newRow("download complete")
            << TOp([](CMainDlg& dlg) { SetState(dlg, CMainDlg::kStateDownloadComplete, true); });
    }

    void aLiveSwitchReachesEveryText()
    {
        QFETCH(std::function<void(CMainDlg&)>, operation);
        const CTestCatalog catalog;
        maintest::CTestEnvironment environment;
        auto run = [&](bool switchLive) {
            maintest::CTestHost host;
            host.Settings().SetBool(names::kShowAlertWhenComplete, false);
            host.Settings().SetBool(names::kPlaySoundWhenComplete, false);
            // The catalog is installed before the window is built only in the first run; the live
            // run starts with no resources and switches afterwards.
            SetCultureResources(switchLive ? nullptr : catalog.Module());
            CMainDlg dlg(host, environment);
            operation(dlg);
            if (switchLive) {
                SetCultureResources(catalog.Module());
                dlg.OnCultureChanged(kTestLanguage, 0);
            }
            return Texts(dlg);
        };
        const QStringList fromTheStart = run(false);
        // The widget named 1007 shows the catalog's text for id 100034, proving the first run
        // really is translated before the runs are compared.
        QVERIFY(fromTheStart.contains(QStringLiteral("1007: \u2039100034\u203A"))); // the catalog is read
        const QStringList switched = run(true);
        // Sizes are compared first so the loop never indexes past either list.
        QCOMPARE(switched.size(), fromTheStart.size());
        for (int i = 0; i < switched.size(); ++i)
            QCOMPARE(switched[i], fromTheStart[i]);
    }
};

CLIPVANE_QT_TEST(MainWindowLanguageTest);

#include "main_window_language_test.moc"
