#pragma once
// SIGTERM and SIGINT (session end, Ctrl+C) taken to the normal close path:
// the signal handler only writes one byte into a pipe; the user-interface
// thread reads it and emits TerminationRequested, where the application
// closes its main window as if the user had, so settings and history are
// saved.
//
// One instance at a time; it restores the previous handlers when destroyed.
#include <QObject>
#include <csignal>

class QSocketNotifier;
class QWidget;

namespace apputil {

class CTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit CTerminationSignals(QObject* parent = nullptr);
    ~CTerminationSignals() override;

    // False when the pipe or a handler could not be set up.
    bool IsInstalled() const { return m_installed; }

signals:
    void TerminationRequested(int signalNumber);

private:
    void OnReadable();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
    bool m_installed = false;
};

// What a termination request does: every modal window above the main
// window (the settings sheet, a question, the countdown, About) is ended as
// cancelled, the innermost first, so that each one's own loop returns; then
// the main window is closed as if the user had. User-interface thread.
void CloseWindowsOnTermination(QWidget* mainWindow);

} // namespace apputil
