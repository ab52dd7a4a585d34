// The countdown, the ways it ends, and the power-off that follows it.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "app/dialogs/confirm_shutdown_dlg.h"
#include "app/dialogs/shutdown_flow.h"
#include "app/power/privileges_handler.h"
#include "app/power/shutdown_due.h"
#include "app/power_logind/logind_power.h"
#include "core/settings/settings_store.h"
#include "localisation/names/setting_names.h"
#include "tests/app/dialogs/dialogs_test_support.h"
#include "tests/app/support/log_capture.h"
#include "tests/app/support/qt_test_main.h"

using dialogs_test::CFakePower;
using dialogs_test::CFakeTickTimer;
using TLog = clipvane::qttest::CLogCapture;

namespace {

// Reads the countdown message as plain text from the dialog's QTextEdit child whose object name is
// "1079".
QString MessageOf(CConfirmShutdownDlg& dlg)
{
    return dlg.findChild<QTextEdit*>(QStringLiteral("1079"))->toPlainText();
}

} // namespace

// Each slot builds its own dialog, power service, handler and timer, so the only state shared
// between tests is the environment variable set once in initTestCase.
class ConfirmShutdownTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot; the last test depends on it, because with the system bus
    // pointed at a path that does not exist, CLogindPower must answer with 1805.
    void initTestCase()
    {
        // Before the first use of the system bus: the real power service
        // stays out of reach whatever the environment says.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/clipvane-test-bus");
    }

    void countsFifteenToOneAndEndsWithoutStop()
    {
        // The dialog takes the timer (see the note in elapsedCountdownSavesThenPowersOffOnce); the
        // test keeps the raw pointer only to fire ticks and read its state while dlg lives.
        auto* timer = new CFakeTickTimer;
        CConfirmShutdownDlg dlg(nullptr, nullptr, timer);
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.show();
        // show() must start the countdown exactly once, with a one-second period; the fake records
        // both values.
        QCOMPARE(timer->Starts(), 1);
        QCOMPARE(timer->Period(), 1000);
        QCOMPARE(MessageOf(dlg), QStringLiteral("Computer will shutdown in 15 seconds!"));
        // Ticks 1 to 14 each lower the count by one, so the first tick shows 14 and the fourteenth
        // shows 1, with the dialog still open after each.
        for (int left = 14; left >= 1; --left) {
            timer->Fire();
            QCOMPARE(MessageOf(dlg), QStringLiteral("Computer will shutdown in %1 seconds!").arg(left));
            QVERIFY(dlg.isVisible());
        }
        timer->Fire(); // the fifteenth tick ends it instead of showing 0
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dlg.isVisible());
        // Running out stops the timer and leaves the dialog not stopped, the state that
        // RunConfirmShutdown treats as going ahead, as the later tests show.
        QVERIFY(!timer->IsActive());
        QVERIFY(!dlg.IsStopped());
        QVERIFY(!MessageOf(dlg).contains(QStringLiteral(" 0 ")));
        timer->Fire(); // a late tick changes nothing
        QCOMPARE(finished.count(), 1);
        // The count still reads 0 afterwards, even though 0 was never shown in the message.
        QCOMPARE(dlg.GetSecondsLeft(), 0);
    }

    // Crosses three ways of closing with three points in the countdown: before any tick, partway,
    // and after 14 ticks, when 1 second is left. Escape and the close box are expected to log one
    // Information line, and the Stop button none.
    void everyWayOfClosingStopsTheShutdown_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("ticksBefore");
        QTest::addColumn<bool>("logsInformation");
        for (int ticks : {0, 3, 14}) {
            QTest::addRow("stop button after %d", ticks) << "stop" << ticks << false;
            QTest::addRow("escape after %d", ticks) << "escape" << ticks << true;
            QTest::addRow("close box after %d", ticks) << "close" << ticks << true;
        }
    }
    void everyWayOfClosingStopsTheShutdown()
    {
        QFETCH(QString, how);
        QFETCH(int, ticksBefore);
        QFETCH(bool, logsInformation);
        TLog log;
        auto* timer = new CFakeTickTimer;
        // The log capture is passed as the logger so the Information lines can be counted; the
        // second argument is null in every dialog built here.
        CConfirmShutdownDlg dlg(log.Logger(), nullptr, timer);
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.show();
        for (int i = 0; i < ticksBefore; ++i)
            timer->Fire();
        // A click on the button named "1077", an Escape key press and close() must each finish the
        // dialog once, stop the timer and mark the dialog stopped.
        if (how == QLatin1String("stop"))
            dlg.findChild<QPushButton*>(QStringLiteral("1077"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
        QCOMPARE(finished.count(), 1);
        QVERIFY(dlg.IsStopped());
        QVERIFY(!timer->IsActive());
        QCOMPARE(log.Count(tarvell::logger::LogLevelInformation), logsInformation ? 1 : 0);
    }

    void stoppedCountdownNeverCallsThePowerService_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop") << "stop";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close") << "close";
    }
    // RunConfirmShutdown runs the dialog modally and only returns once it closes, so the close is
    // scheduled beforehand: the zero-delay single shot fires inside the dialog's own event loop,
    // when the dialog is the active modal widget.
    void stoppedCountdownNeverCallsThePowerService()
    {
        QFETCH(QString, how);
        CFakePower power;
        // Both answers are queued automatically with code 0, so if a shutdown were started here it
        // would run to the end without the test answering anything.
        power.SetAutoAnswers(0, 0);
        apputil::CPrivilegesHandler handler(&power, nullptr);
        auto* timer = new CFakeTickTimer;
        int saves = 0;
        // Close the dialog from inside its modal loop once it shows.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CConfirmShutdownDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg != nullptr);
            if (how == QLatin1String("stop"))
                dlg->findChild<QPushButton*>(QStringLiteral("1077"))->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(dlg, Qt::Key_Escape);
            else
                dlg->close();
        });
        // A stopped dialog makes RunConfirmShutdown return false without calling the save
        // callback.
        const bool started = apputil::RunConfirmShutdown(nullptr, handler, nullptr, [&] { ++saves; }, timer);
        QVERIFY(!started);
        // Delivers any queued power answers first, so an empty call list here means no request was
        // ever made.
        QCoreApplication::processEvents();
        QVERIFY(power.Calls().empty());
        QCOMPARE(saves, 0);
    }

    void elapsedCountdownSavesThenPowersOffOnce()
    {
        CFakePower power;
        power.SetAutoAnswers(0, 0);
        std::vector<std::string> order;
        // Each power method is pushed into the same vector as the save step, which gives one
        // timeline of both.
        power.onCall = [&](const std::string& method) { order.push_back(method); };
        TLog log;
        apputil::CPrivilegesHandler handler(&power, log.Logger());
        // With autoFire, one tick is queued per event-loop turn while the timer is started, so the
        // modal dialog counts down by itself and gets no more ticks once it stops the timer.
        auto* timer = new CFakeTickTimer(/*autoFire=*/true);
        int ticks = 0; // the timer goes with the dialog
        connect(timer, &apputil::CTickTimer::Tick, this, [&] { ++ticks; });
        std::vector<std::uint32_t> results;
        // The last argument receives the final result code of the shutdown attempt.
        const bool started = apputil::RunConfirmShutdown(
            nullptr, handler, log.Logger(), [&] { order.push_back("save settings and history"); }, timer,
            [&](std::uint32_t code) { results.push_back(code); });
        QVERIFY(started);
        // Exactly 15 ticks: 14 count down to 1 and the fifteenth ends the dialog, and the stopped
        // timer queues no sixteenth.
        QCOMPARE(ticks, 15);
        // The power answers are queued, so they arrive after RunConfirmShutdown returns;
        // QTRY_COMPARE keeps the event loop running until the single result comes in.
        QTRY_COMPARE(results.size(), std::size_t(1));
        QCOMPARE(results[0], 0u);
        // The service is asked whether it can power off before anything is saved, and the
        // power-off request comes only after the save.
        const std::vector<std::string> expected = {"CanPowerOff", "save settings and history", "PowerOff"};
        QCOMPARE(order, expected);
        QCOMPARE(log.Count(tarvell::logger::LogLevelError), 0);
    }

    // canCode answers CanPowerOff and offCode answers PowerOff, where -1 means PowerOff is never
    // reached. A nonzero first answer ends the attempt after one call and without saving; a zero
    // one saves and calls PowerOff, whose nonzero answer is the failure.
    void refusalsLogAnErrorAndNeverPowerOff_data()
    {
        QTest::addColumn<int>("canCode");
        QTest::addColumn<int>("offCode");
        QTest::addColumn<int>("expectedCalls");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("no or na") << 5 << -1 << 1 << false << "Failed to assign the specific privilege. ";
        QTest::newRow("no bus") << 1805 << -1 << 1 << false << "Failed to find the specific privilege. ";
        QTest::newRow("power-off refused") << 0 << 5 << 2 << true << "'InitiateSystemShutdown' failed. ";
        QTest::newRow("power-off without bus") << 0 << 1805 << 2 << true << "'InitiateSystemShutdown' failed. ";
    }
    void refusalsLogAnErrorAndNeverPowerOff()
    {
        QFETCH(int, canCode);
        QFETCH(int, offCode);
        QFETCH(int, expectedCalls);
        QFETCH(bool, saved);
        QFETCH(QString, errorStart);
        // No automatic answers are set, so each request waits in the pending list until AnswerNext
        // delivers it.
        CFakePower power;
        TLog log;
        apputil::CPrivilegesHandler handler(&power, log.Logger());
        bool didSave = false;
        std::vector<std::uint32_t> results;
        handler.ShutdownSystem([&] { didSave = true; }, [&](std::uint32_t code) { results.push_back(code); });
        // ShutdownSystem first sends only CanPowerOff and waits for its answer.
        QCOMPARE(power.PendingCount(), std::size_t(1));
        // AnswerNext runs the callback synchronously, so any follow-up request is already recorded
        // when it returns.
        power.AnswerNext(static_cast<std::uint32_t>(canCode));
        if (offCode >= 0) {
            QCOMPARE(power.PendingCount(), std::size_t(1));
            power.AnswerNext(static_cast<std::uint32_t>(offCode));
        }
        QCOMPARE(static_cast<int>(power.Calls().size()), expectedCalls);
        QCOMPARE(didSave, saved);
        QCOMPARE(results.size(), std::size_t(1));
        // Whichever step fails, the result callback gets one nonzero code and exactly one Error
        // line is logged, starting with the text for that step.
        QVERIFY(results[0] != 0);
        const auto lines = log.Lines();
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines[0].level, tarvell::logger::LogLevelError);
        QVERIFY2(QString::fromStdWString(lines[0].message).startsWith(errorStart),
                 qPrintable(QString::fromStdWString(lines[0].message)));
    }

    // A second attempt asks CanPowerOff again instead of reusing the earlier answer.
    void thePowerServiceIsAskedBeforeEveryAttempt()
    {
        CFakePower power;
        apputil::CPrivilegesHandler handler(&power, nullptr);
        for (int attempt = 0; attempt < 2; ++attempt) {
            handler.ShutdownSystem({});
            QCOMPARE(power.Calls().back(), std::string("CanPowerOff"));
            power.AnswerNext(0);
            QCOMPARE(power.Calls().back(), std::string("PowerOff"));
            // A refused PowerOff ends the attempt, so nothing is left pending when the next
            // attempt begins.
            power.AnswerNext(5);
        }
        const std::vector<std::string> expected = {"CanPowerOff", "PowerOff", "CanPowerOff", "PowerOff"};
        QCOMPARE(power.Calls(), expected);
    }

    // The handler is destroyed before its CanPowerOff is answered.
    void aHandlerThatIsGoneHearsNothing()
    {
        CFakePower power;
        bool saved = false;
        {
            apputil::CPrivilegesHandler handler(&power, nullptr);
            handler.ShutdownSystem([&] { saved = true; });
        }
        // The late answer must not run the save callback or lead to a PowerOff call.
        power.AnswerNext(0);
        QVERIFY(!saved);
        QCOMPARE(power.Calls().size(), std::size_t(1));
    }

    // Due only when both settings are stored and true, the state is 14 and at least one file is
    // listed; each other row changes one input from that first case.
    void whenTheCountdownIsDue_data()
    {
        QTest::addColumn<int>("allow");    // -1: not stored
        QTest::addColumn<int>("after");    // -1: not stored
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("due");
        QTest::newRow("both on, complete") << 1 << 1 << 14 << 1 << true;
        QTest::newRow("not allowed") << 0 << 1 << 14 << 1 << false;
        QTest::newRow("not asked for") << 1 << 0 << 14 << 1 << false;
        QTest::newRow("allow missing") << -1 << 1 << 14 << 1 << false;
        QTest::newRow("after missing") << 1 << -1 << 14 << 1 << false;
        QTest::newRow("failed") << 1 << 1 << 13 << 1 << false;
        QTest::newRow("stopped") << 1 << 1 << 12 << 1 << false;
        QTest::newRow("no file listed") << 1 << 1 << 14 << 0 << false;
    }
    void whenTheCountdownIsDue()
    {
        QFETCH(int, allow);
        QFETCH(int, after);
        QFETCH(int, state);
        QFETCH(int, files);
        QFETCH(bool, due);
        // A fresh store holds neither key, so a -1 row leaves that key missing, which counts the
        // same as false.
        tarvell::settings::CSettingsStore store;
        if (allow >= 0)
            store.SetBool(tarvell::names::kAllowUsersToShutdown, allow != 0);
        if (after >= 0)
            store.SetBool(tarvell::names::kShutdownAfterComplete, after != 0);
        QCOMPARE(apputil::IsShutdownDue(store, state, static_cast<std::size_t>(files)), due);
    }

    // Only builds the logind messages and checks their fields; nothing is sent.
    void logindCallsAreNeverForced()
    {
        const QDBusMessage query = apputil::CLogindPower::MakeCanPowerOffCall();
        QCOMPARE(query.service(), QStringLiteral("org.freedesktop.login1"));
        QCOMPARE(query.member(), QStringLiteral("CanPowerOff"));
        QVERIFY(query.arguments().isEmpty());
        const QDBusMessage off = apputil::CLogindPower::MakePowerOffCall();
        QCOMPARE(off.interface(), QStringLiteral("org.freedesktop.login1.Manager"));
        QCOMPARE(off.member(), QStringLiteral("PowerOff"));
        // One argument, "interactive"; the forcing variants take flags instead.
        QCOMPARE(off.arguments().size(), 1);
        QCOMPARE(off.arguments().at(0), QVariant(true));
        QVERIFY(off.isInteractiveAuthorizationAllowed());

        // "yes" and "challenge" both map to 0, so a power-off that needs authorization still goes
        // ahead; "no", "na" and an empty answer map to 5.
        QCOMPARE(apputil::CLogindPower::CodeOfAnswer(QStringLiteral("yes")), 0u);
        QCOMPARE(apputil::CLogindPower::CodeOfAnswer(QStringLiteral("challenge")), 0u);
        QCOMPARE(apputil::CLogindPower::CodeOfAnswer(QStringLiteral("no")), 5u);
        QCOMPARE(apputil::CLogindPower::CodeOfAnswer(QStringLiteral("na")), 5u);
        QCOMPARE(apputil::CLogindPower::CodeOfAnswer(QStringLiteral("")), 5u);
    }

    // The bus address set in initTestCase makes the call fail. The callback must still run later
    // from the event loop, never during CanPowerOff itself, and receive 1805.
    void logindWithoutBusAnswersLaterWithNoHandler()
    {
        apputil::CLogindPower power;
        std::vector<std::uint32_t> codes;
        power.CanPowerOff([&](std::uint32_t code) { codes.push_back(code); });
        QVERIFY(codes.empty()); // never inside the call
        QTRY_COMPARE(codes.size(), std::size_t(1));
        QCOMPARE(codes[0], 1805u);
    }
};

CLIPVANE_QT_TEST(ConfirmShutdownTest);
#include "confirm_shutdown_test.moc"
