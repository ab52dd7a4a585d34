#pragma once
// The 15-second countdown before a power-off. The caller runs it modally and
// then reads IsStopped(): true means no power-off. Stop Shutdown, the close
// box and Escape all stop it (closing is never taken as consent); only a
// countdown that runs out leaves IsStopped() false.
//
// The message counts 15, 14, ..., 1, one step per tick; the tick that would
// show 0 ends the dialog instead. User-interface thread only.
#include <QDialog>

#include "core/logger/logger_base.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace apputil {
class CTickTimer;
}

class CConfirmShutdownDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTotalSeconds = 15;
    static constexpr int kTickMs = 1000;

    // timer: the tick source (the dialog takes it over); null for a real
    // one-second timer. logger may be null.
    explicit CConfirmShutdownDlg(tarvell::logger::CLoggerBase* logger, QWidget* parent = nullptr,
                                 apputil::CTickTimer* timer = nullptr);
    ~CConfirmShutdownDlg() override;

    bool IsStopped() const { return m_stopped; }
    int GetSecondsLeft() const { return m_secondsLeft; }

    void reject() override; // Escape and the close box

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTimer();
    void OnStopShutdown();
    void ShowMessage(int seconds);
    void KillTimer();

    tarvell::logger::CLoggerBase* m_logger;
    QLabel* m_picture = nullptr;      // 1078
    QTextEdit* m_message = nullptr;   // 1079
    QPushButton* m_stop = nullptr;    // 1077
    apputil::CTickTimer* m_timer = nullptr;
    bool m_timerStarted = false;
    int m_totalSeconds = kTotalSeconds;
    int m_secondsLeft = kTotalSeconds;
    bool m_stopped = false;
};
