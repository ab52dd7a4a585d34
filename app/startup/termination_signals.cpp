/*
 * Turns SIGTERM and SIGINT into a Qt signal through a pipe. The handler only writes the signal
 * number as one byte to the non-blocking write end, and a notifier on the read end wakes the event
 * loop. OnReadable then emits TerminationRequested for each byte. Only one instance installs at a
 * time, and its destructor restores the previous handlers.
 */
#include "app/startup/termination_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace apputil {

namespace {

// The write end, read by the handler; -1 while no instance is installed.
volatile sig_atomic_t g_writeFd = -1;

void OnSignal(int signalNumber)
{
    // errno is saved and restored because write may change it while the interrupted code still
    // relies on it.
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request; losing this one is harmless.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent)
{
    // A second instance while one is installed, or a pipe that cannot be made, installs nothing.
    if (g_writeFd >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_writeFd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::OnReadable);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGTERM, &action, &m_oldTerm) == 0;
    // m_installed ends up true only when both handlers were set.
    m_installed = ::sigaction(SIGINT, &action, &m_oldInt) == 0 && m_installed;
}

CTerminationSignals::~CTerminationSignals()
{
    if (m_pipe[1] < 0)
        return;
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    // The old handlers return before the descriptor is cleared and the pipe closed, so this
    // handler never writes to a closed descriptor.
    g_writeFd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void CTerminationSignals::OnReadable()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    // Reads until the non-blocking pipe is empty, so several queued signals give several
    // emissions.
    while ((n = ::read(m_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit TerminationRequested(bytes[i]);
    }
}

void CloseWindowsOnTermination(QWidget* mainWindow)
{
    for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != mainWindow;
         modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // One that ignores its cancel is hidden, which ends its loop too.
        if (QApplication::activeModalWidget() == modal)
            modal->hide();
        // A modal window that neither rejects nor hides ends the loop instead of being retried
        // forever.
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    if (mainWindow != nullptr)
        mainWindow->close();
}

} // namespace apputil
