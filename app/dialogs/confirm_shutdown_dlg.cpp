#include "app/dialogs/confirm_shutdown_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/controls/rich_edit_utils.h"
#include "app/dialogs/dialog_texts.h"
#include "app/dialogs/tick_timer.h"
#include "app/resources/app_icon.h"
#include "core/logger/log_record.h"
#include "core/util/text_utils.h"

using apputil::LoadDlgString;

CConfirmShutdownDlg::CConfirmShutdownDlg(tarvell::logger::CLoggerBase* logger, QWidget* parent,
                                         apputil::CTickTimer* timer)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_logger(logger), m_timer(timer)
{
    setObjectName(QStringLiteral("115"));
    setWindowModality(Qt::ApplicationModal);
    setWindowIcon(apputil::GetAppIcon());
    if (m_timer == nullptr)
        m_timer = new apputil::CQtTickTimer(this);
    else
        m_timer->setParent(this);
    connect(m_timer, &apputil::CTickTimer::Tick, this, &CConfirmShutdownDlg::OnTimer);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("1078"));
    m_picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    m_picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_message = new QTextEdit(this);
    m_message->setObjectName(QStringLiteral("1079"));
    m_message->setReadOnly(true);
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->setMinimumWidth(340);
    m_message->setFixedHeight(60);
    QPalette pal = m_message->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Button));
    m_message->setPalette(pal);

    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("1077"));
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, &CConfirmShutdownDlg::OnStopShutdown);

    auto* top = new QHBoxLayout;
    top->addWidget(m_picture);
    top->addWidget(m_message, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_stop);
    bottom->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    setWindowTitle(LoadDlgString(100620, L"Confirm Shutdown"));
    ShowMessage(m_totalSeconds);
    m_stop->setText(LoadDlgString(100622, L"Stop Shutdown"));
}

CConfirmShutdownDlg::~CConfirmShutdownDlg() { KillTimer(); }

void CConfirmShutdownDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_timerStarted) {
        m_timerStarted = true;
        m_timer->Start(kTickMs);
    }
}

void CConfirmShutdownDlg::ShowMessage(int seconds)
{
    const std::wstring text = tarvell::util::FormatPlaceholders(
        LoadDlgString(100621, L"Computer will shutdown in {#} seconds!").toStdWString(), std::to_wstring(seconds));
    m_message->clear();
    AppendRichEditText(m_message, QString::fromStdWString(text));
}

void CConfirmShutdownDlg::KillTimer()
{
    if (m_timer != nullptr && m_timer->IsActive())
        m_timer->Stop();
}

void CConfirmShutdownDlg::OnTimer()
{
    if (!isVisible() || m_secondsLeft <= 0)
        return; // a tick that arrives after the dialog ended
    --m_secondsLeft;
    if (m_secondsLeft > 0) {
        ShowMessage(m_secondsLeft);
        return;
    }
    KillTimer();
    done(0);
}

void CConfirmShutdownDlg::OnStopShutdown()
{
    m_stopped = true;
    KillTimer();
    done(0);
}

void CConfirmShutdownDlg::reject()
{
    // Closing the countdown is no consent to a power-off.
    m_stopped = true;
    KillTimer();
    tarvell::logger::LogInformation(m_logger) << L"Shutdown cancelled: the confirm dialog was closed";
    QDialog::reject();
}
