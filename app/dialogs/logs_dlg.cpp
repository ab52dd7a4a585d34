/*
 * Builds the log window around one CLogList child and keeps the list filling the window, less an
 * eight-pixel margin, on each resize. Each logged line and each language change is passed straight
 * to the list. Append only hands the line to the list's queue, so it may run on a logging thread.
 * The culture registration made in the constructor is undone in the destructor.
 */
#include "app/dialogs/logs_dlg.h"

#include <QResizeEvent>

#include "app/dialogs/log_list.h"
#include "app/resources/app_icon.h"

namespace {
constexpr int kMargin = 8;
} // namespace

CLogsDlg::CLogsDlg(tarvell::i18n::CCultureAdviseSinkHolder* cultureHolder, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinMaxButtonsHint),
      m_cultureHolder(cultureHolder)
{
    setObjectName(QStringLiteral("106"));
    setWindowTitle(QStringLiteral("'Clipvane' Log Lines"));
    setWindowIcon(apputil::GetAppIcon());
    setSizeGripEnabled(true);
    setModal(false);
    m_list = new CLogList(this);
    connect(m_list, &CLogList::GoToApplicationWindow, this, &CLogsDlg::GoToApplicationWindow);
    resize(640, 400);
    AdjustLayout();
    if (m_cultureHolder != nullptr)
        m_cultureHolder->Advise(this);
}

CLogsDlg::~CLogsDlg()
{
    if (m_cultureHolder != nullptr)
        m_cultureHolder->Unadvise(this);
}

void CLogsDlg::Append(const tarvell::logger::TSystemTime* localTime, std::uint32_t threadId,
                      tarvell::logger::TLogLevel level, const wchar_t* source, const wchar_t* message)
{
    m_list->EnqueueLogLine(localTime, threadId, level, source, message);
}

void CLogsDlg::OnCultureChanged(std::uint32_t, std::int32_t) { m_list->UpdateCultureTexts(); }

void CLogsDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    AdjustLayout();
}

void CLogsDlg::AdjustLayout()
{
    const QSize client = size();
    // Below 29 pixels in either direction the list is hidden instead of getting a size near or
    // under zero; at 640 by 400 it sits at 8, 8 with a size of 624 by 384.
    if (client.width() > 28 && client.height() > 28) {
        m_list->setGeometry(kMargin, kMargin, client.width() - 2 * kMargin, client.height() - 2 * kMargin);
        m_list->show();
    } else {
        m_list->hide();
    }
}

void CLogsDlg::GoToApplicationWindow()
{
    if (m_mainWindow) {
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
}
