// SIGTERM and SIGINT reach the user-interface thread as a request to close.
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "app/startup/termination_signals.h"
#include "tests/app/support/qt_test_main.h"

class TerminationSignalsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row runs the test once, for SIGTERM and then for SIGINT.
    void signalsBecomeOneRequestEach_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalsBecomeOneRequestEach()
    {
        QFETCH(int, signalNumber);
        apputil::CTerminationSignals signals_;
        QVERIFY(signals_.IsInstalled());
        QSignalSpy spy(&signals_, &apputil::CTerminationSignals::TerminationRequested);
        // raise delivers the signal at once, but TerminationRequested reaches the spy only through
        // the event loop that spy.wait() runs. That is why the wait is needed before counting.
        QCOMPARE(::raise(signalNumber), 0);
        QVERIFY(spy.wait());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
    }

    // While the first instance is alive, a second one reports that it is not installed.
    void aSecondInstanceInstallsNothing()
    {
        apputil::CTerminationSignals first;
        apputil::CTerminationSignals second;
        QVERIFY(first.IsInstalled());
        QVERIFY(!second.IsInstalled());
    }

    // Passing a null new action to sigaction only reads the current SIGTERM handler. Destroying
    // the scoped instance must put the earlier handler back.
    void theOldHandlerComesBack()
    {
        struct sigaction before {};
        ::sigaction(SIGTERM, nullptr, &before);
        {
            apputil::CTerminationSignals signals_;
        }
        struct sigaction after {};
        ::sigaction(SIGTERM, nullptr, &after);
        QVERIFY(before.sa_handler == after.sa_handler);
    }
};

CLIPVANE_QT_TEST(TerminationSignalsTest);
#include "termination_signals_test.moc"
