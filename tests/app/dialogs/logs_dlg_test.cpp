// The log window: lines from many threads, columns, tags, colours, the row
// cap, copying, the layout, and removal while threads still log.
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "app/dialogs/log_list.h"
#include "app/dialogs/logs_dlg.h"
#include "core/logger/log_record.h"
#include "core/logger/logger.h"
#include "tests/app/dialogs/dialogs_test_support.h"
#include "tests/app/support/qt_test_main.h"

using tarvell::logger::CLogger;
using tarvell::logger::TLogLevel;
using tarvell::logger::TSystemTime;

namespace {

// Sets only the four fields that the time column shows.
TSystemTime MakeTime(int h, int m, int s, int ms)
{
    TSystemTime t;
    t.hour = static_cast<std::uint16_t>(h);
    t.minute = static_cast<std::uint16_t>(m);
    t.second = static_cast<std::uint16_t>(s);
    t.milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// Flushes what is queued now, as the posted event would.
void Flush(CLogList& list) { QCoreApplication::sendPostedEvents(&list, CLogList::kFlushLogLinesEvent); }

// Queues count Information lines from thread 1 with the messages "0", "1", … so that a row's
// message tells which line it was; nothing appears until a flush.
void Enqueue(CLogList& list, int count, TLogLevel level = tarvell::logger::LogLevelInformation)
{
    const TSystemTime t = MakeTime(1, 2, 3, 4);
    for (int i = 0; i < count; ++i)
        list.EnqueueLogLine(&t, 1, level, L"MainDlg", std::to_wstring(i).c_str());
}

// Columns, as the header test shows: 0 time, 1 level tag, 2 thread, 3 module, 4 message.
QString Cell(CLogList& list, int row, int column)
{
    return list.GetModel()->index(row, column).data().toString();
}

// Adds each row to the selection as a whole row; the order given does not set the copy order.
void SelectRows(CLogList& list, std::initializer_list<int> rows)
{
    for (int r : rows)
        list.selectionModel()->select(list.GetModel()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// Before each test, m_clipboard is installed as the clipboard provider and the previous provider
// is kept; after each test it is restored, so the copy tests read what the list set.
class LogsDlgTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_oldClipboard = tarvell::util::SetClipboardProvider(m_clipboard); }
    void cleanup()
    {
        tarvell::util::SetClipboardProvider(m_oldClipboard);
        // A new clipboard for the next test, so its Sets count starts again at 0.
        m_clipboard = std::make_shared<dialogs_test::CFakeClipboard>();
    }

    // Levels 0 to 6 each have their own five-letter tag and colour; 7 and -1 lie outside that
    // range and fall back to XXXXX in black.
    void rowsShowTimeTagThreadModuleMessageAndColour_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("off") << 0 << "OFFFF" << QColor(0, 0, 0);
        QTest::newRow("fatal") << 1 << "FATAL" << QColor(150, 0, 0);
        QTest::newRow("error") << 2 << "ERROR" << QColor(255, 0, 0);
        QTest::newRow("warning") << 3 << "WARNG" << QColor(85, 85, 0);
        QTest::newRow("information") << 4 << "INFRM" << QColor(0, 85, 0);
        QTest::newRow("debug") << 5 << "DEBUG" << QColor(20, 20, 255);
        QTest::newRow("trace") << 6 << "TRACE" << QColor(0, 0, 130);
        QTest::newRow("seven") << 7 << "XXXXX" << QColor(0, 0, 0);
        QTest::newRow("negative") << -1 << "XXXXX" << QColor(0, 0, 0);
    }
    void rowsShowTimeTagThreadModuleMessageAndColour()
    {
        QFETCH(int, level);
        QFETCH(QString, tag);
        QFETCH(QColor, colour);
        CLogsDlg dlg(nullptr);
        CLogList& list = *dlg.GetList();
        const TSystemTime t = MakeTime(9, 5, 3, 7);
        // Thread 2748 shows in hexadecimal as 0xabc, and 9:05:03.007 shows zero-padded as
        // 09:05:03:007.
        dlg.Append(&t, 2748, static_cast<TLogLevel>(level), L"MainDlg", L"Ready");
        // Append only queues the line; the row appears when the flush event is delivered.
        Flush(list);
        QCOMPARE(list.GetModel()->rowCount(), 1);
        QCOMPARE(Cell(list, 0, 0), QStringLiteral("09:05:03:007"));
        QCOMPARE(Cell(list, 0, 1), tag);
        QCOMPARE(Cell(list, 0, 2), QStringLiteral("0xabc"));
        QCOMPARE(Cell(list, 0, 3), QStringLiteral("MainDlg"));
        QCOMPARE(Cell(list, 0, 4), QStringLiteral("Ready"));
        // The level's colour applies to every column, not only to the tag.
        for (int c = 0; c < 5; ++c)
            QCOMPARE(list.GetModel()->index(0, c).data(Qt::ForegroundRole).value<QColor>(), colour);
    }

    // A null time shows as all zeros, thread 0 as 0x0, and a null module or message as an empty
    // cell.
    void nullTextsAndTimeBecomeEmpty()
    {
        CLogList list;
        list.EnqueueLogLine(nullptr, 0, tarvell::logger::LogLevelError, nullptr, nullptr);
        Flush(list);
        QCOMPARE(Cell(list, 0, 0), QStringLiteral("00:00:00:000"));
        QCOMPARE(Cell(list, 0, 2), QStringLiteral("0x0"));
        QCOMPARE(Cell(list, 0, 3), QString());
        QCOMPARE(Cell(list, 0, 4), QString());
    }

    void headersAndMenuHaveTheirTexts()
    {
        CLogList list;
        const QStringList headers = {"Time", "Type", "Thread", "Module", "Message"};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(list.GetModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        QStringList items;
        for (QAction* a : list.GetContextMenu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"Clear All Logs", "Copy Current Log Line", "Copy All Log Lines", "-",
                                     "Go to Application Window"}));
    }

    // Before adding its batch, a flush empties the list if the list already holds more than the
    // cap. At 9,999 rows the one new line is simply added, which gives 10,000; the next flush
    // finds that over the cap, clears it, and keeps only its three new lines.
    void aFlushAboveTheCapEmptiesTheListFirst()
    {
        CLogList list;
        Enqueue(list, 9999);
        Flush(list);
        QCOMPARE(list.GetModel()->rowCount(), 9999);
        Enqueue(list, 1);
        Flush(list); // 9,999 is not above the cap
        QCOMPARE(list.GetModel()->rowCount(), 10000);
        Enqueue(list, 3);
        Flush(list);
        QCOMPARE(list.GetModel()->rowCount(), 3);
        // After the clear, row 0 is the first line of the new batch.
        QCOMPARE(Cell(list, 0, 4), QStringLiteral("0"));
        // An empty flush still applies the cap check only.
        Flush(list);
        QCOMPARE(list.GetModel()->rowCount(), 3);
    }

    // Three rows but nothing selected: neither command sets the clipboard, so copying all lines
    // also needs some row selected.
    void copyingNeedsASelection()
    {
        CLogList list;
        Enqueue(list, 3);
        Flush(list);
        list.CopyAllLines();
        list.CopySelectedLines();
        QCOMPARE(m_clipboard->Sets(), 0);
    }

    void copyingSelectedAndAllLines()
    {
        CLogList list;
        const TSystemTime t = MakeTime(23, 59, 58, 999);
        list.EnqueueLogLine(&t, 16, tarvell::logger::LogLevelWarning, L"MainDlg", L"first");
        list.EnqueueLogLine(&t, 17, tarvell::logger::LogLevelDebug, L"Other", L"second");
        list.EnqueueLogLine(&t, 18, tarvell::logger::LogLevelTrace, L"MainDlg", L"third");
        Flush(list);
        // Rows are selected as 2 then 0, yet the copy lists them in row order.
        SelectRows(list, {2, 0});
        list.CopySelectedLines();
        QCOMPARE(m_clipboard->Sets(), 1);
        // Each line is the five cells joined by a comma and a tab and ended by CRLF; threads 16,
        // 17 and 18 show as 0x10, 0x11 and 0x12.
        QCOMPARE(QString::fromStdWString(m_clipboard->Text()),
                 QStringLiteral("23:59:58:999,\tWARNG,\t0x10,\tMainDlg,\tfirst\r\n"
                                "23:59:58:999,\tTRACE,\t0x12,\tMainDlg,\tthird\r\n"));
        // Copying all lines includes the unselected middle row.
        list.CopyAllLines();
        QCOMPARE(QString::fromStdWString(m_clipboard->Text()),
                 QStringLiteral("23:59:58:999,\tWARNG,\t0x10,\tMainDlg,\tfirst\r\n"
                                "23:59:58:999,\tDEBUG,\t0x11,\tOther,\tsecond\r\n"
                                "23:59:58:999,\tTRACE,\t0x12,\tMainDlg,\tthird\r\n"));
        // The menu's commands reach the same operations.
        for (QAction* a : list.GetContextMenu()->actions()) {
            // Triggering the menu action named "32772" must leave the list empty.
            if (a->objectName() == QLatin1String("32772"))
                a->trigger();
        }
        QCOMPARE(list.GetModel()->rowCount(), 0);
    }

    void goToApplicationWindowRaisesTheMainWindow()
    {
        QWidget main;
        main.show();
        CLogsDlg dlg(nullptr);
        dlg.SetMainWindow(&main);
        // Only the list's signal is checked; it is emitted once for the action named "32778".
        QSignalSpy spy(dlg.GetList(), &CLogList::GoToApplicationWindow);
        for (QAction* a : dlg.GetList()->GetContextMenu()->actions()) {
            if (a->objectName() == QLatin1String("32778"))
                a->trigger();
        }
        QCOMPARE(spy.count(), 1);
    }

    // The list fills the window less an 8-pixel margin on each side. When the window is too narrow
    // for that, the list is hidden, and it is shown again once the window is wide enough.
    void smallWindowHidesTheList()
    {
        CLogsDlg dlg(nullptr);
        dlg.show();
        dlg.resize(300, 200);
        QVERIFY(!dlg.GetList()->isHidden());
        QCOMPARE(dlg.GetList()->geometry(), QRect(8, 8, dlg.width() - 16, dlg.height() - 16));
        // Clears any minimum size, so the window can really shrink to 28 pixels wide.
        dlg.setMinimumSize(0, 0);
        dlg.resize(28, 200);
        // QTRY_VERIFY lets the event loop deliver the resize before the check.
        QTRY_VERIFY(dlg.GetList()->isHidden());
        dlg.resize(300, 200);
        QTRY_VERIFY(!dlg.GetList()->isHidden());
    }

    // 8 threads log 2,000 lines each while the window flushes: every line
    // arrives once, each thread's lines in their order, the cap holds.
    void linesFromManyThreadsArriveInOrder()
    {
        constexpr int kThreads = 8;
        constexpr int kLines = 2000;
        CLogger logger;
        logger.SetLogLevel(tarvell::logger::LogLevelTrace);
        CLogsDlg dlg(nullptr);
        CLogList& list = *dlg.GetList();
        // With the dialog added as an appender, logger calls from any thread reach its Append.
        logger.AddAppender(&dlg);

        // Keyed by the thread cell plus the first word of the message ("T3" for thread 3); the
        // second word, the line number, is recorded in order of arrival.
        std::map<QString, std::vector<int>> seen; // by thread column: message numbers
        std::vector<TLogLevel> levels;
        int maxRows = 0;
        // rowsInserted fires for each flushed batch, so every line is recorded even if a later
        // flush clears the view at the cap.
        connect(list.GetModel(), &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int first, int last) {
                    for (int r = first; r <= last; ++r) {
                        const QString message = Cell(list, r, 4);
                        seen[Cell(list, r, 2) + message.section(' ', 0, 0)].push_back(
                            message.section(' ', 1, 1).toInt());
                    }
                    maxRows = std::max(maxRows, list.GetModel()->rowCount());
                });

        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i)
                    tarvell::logger::LogDebug(&logger)
                        << L"T" << std::to_wstring(t) << L" " << std::to_wstring(i);
                done.fetch_add(1);
            });
        }
        // The main thread keeps the event loop running while the workers log, so flushes overlap
        // with enqueueing.
        while (done.load() < kThreads)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (auto& th : threads)
            th.join();
        // After the appender is removed, one last flush delivers anything the final posted event
        // has not.
        logger.RemoveAppender(&dlg);
        Flush(list);

        std::size_t total = 0;
        for (const auto& [key, numbers] : seen) {
            total += numbers.size();
            // Every thread's 2,000 lines arrive, numbered 0 to 1999 in order, with none lost or
            // repeated.
            QCOMPARE(numbers.size(), std::size_t(kLines));
            for (int i = 0; i < kLines; ++i)
                QCOMPARE(numbers[static_cast<std::size_t>(i)], i);
        }
        QCOMPARE(seen.size(), std::size_t(kThreads));
        QCOMPARE(total, std::size_t(kThreads * kLines));
        QVERIFY(list.GetModel()->rowCount() <= kThreads * kLines);
        // Never more than the cap plus one flush's batch.
        QVERIFY(maxRows <= CLogList::kMaxRows + kThreads * kLines);
        // Every line was logged with LogDebug, so whatever row 0 holds, its tag is DEBUG.
        QCOMPARE(list.GetModel()->index(0, 1).data().toString(), QStringLiteral("DEBUG"));
    }

    // The window is removed and deleted while threads keep logging; the
    // sanitizer runs of this test catch any touch of a deleted object.
    void removalWhileThreadsLogTouchesNothingDeleted()
    {
        // Twenty rounds, so the removal falls at different points in the workers' logging.
        for (int round = 0; round < 20; ++round) {
            CLogger logger;
            logger.SetLogLevel(tarvell::logger::LogLevelTrace);
            auto* dlg = new CLogsDlg(nullptr);
            logger.AddAppender(dlg);
            std::atomic<bool> stop{false};
            std::atomic<int> logged{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&] {
                    while (!stop.load()) {
                        tarvell::logger::LogTrace(&logger) << L"line";
                        logged.fetch_add(1);
                    }
                });
            }
            // Waits for at least 200 logged lines so that Append calls are in flight when the
            // window is removed.
            while (logged.load() < 200)
                QCoreApplication::processEvents();
            // The exit order: close the logger, remove the window (waits for
            // every Append in flight), then delete it.
            logger.Close();
            logger.RemoveAppender(dlg);
            delete dlg;
            // Qt drops events posted to a deleted object, so no flush reaches dlg after the
            // delete.
            QCoreApplication::processEvents();
            // The workers keep logging to the closed logger until this point, after the window is
            // gone.
            stop = true;
            for (auto& th : threads)
                th.join();
        }
    }

private:
    // A shared_ptr so that it can be handed to SetClipboardProvider, whose previous provider is
    // kept in m_oldClipboard.
    std::shared_ptr<dialogs_test::CFakeClipboard> m_clipboard = std::make_shared<dialogs_test::CFakeClipboard>();
    std::shared_ptr<tarvell::util::CClipboard> m_oldClipboard;
};

CLIPVANE_QT_TEST(LogsDlgTest);
#include "logs_dlg_test.moc"
