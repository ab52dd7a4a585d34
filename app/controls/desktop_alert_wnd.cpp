/*
 * Builds a frameless, always-on-top tool window with a bold caption, an icon and plain wrapped
 * text. It is shown without taking focus, in the bottom-right corner of the primary screen. A
 * single-shot timer started by Create closes it; the window then deletes itself and emits closed.
 */
#include "app/controls/desktop_alert_wnd.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace tarvell::mfc {

CDesktopAlertWnd::CDesktopAlertWnd(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("desktopAlert"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    // 200 of 255 gives an opacity of about 0.78.
    setWindowOpacity(200.0 / 255.0);
    setAutoFillBackground(true);
    m_caption = new QLabel(this);
    QFont small = m_caption->font();
    small.setBold(true);
    m_caption->setFont(small);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_caption, 0, 0, 1, 2);
    layout->addWidget(m_icon, 1, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1, 1);
    layout->setColumnStretch(1, 1);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::close);
}

void CDesktopAlertWnd::Create(const QIcon& icon, const QString& text, int autoCloseMs)
{
    if (!icon.isNull())
        m_icon->setPixmap(icon.pixmap(32, 32));
    QString shown = text;
    // CR-LF pairs become single line feeds.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_text->setText(shown);
    setMinimumWidth(240);
    // Sized before moving, since the position uses width() and height().
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example: an area whose right edge is at 1919, with a width of 240, puts the left edge at
        // 1919 - 240 - 16 = 1663.
        move(area.right() - width() - 16, area.bottom() - height() - 16);
    }
    show();
    m_timer->start(autoCloseMs);
}

void CDesktopAlertWnd::SetCaption(const QString& caption)
{
    m_caption->setText(caption);
    setWindowTitle(caption);
}

QString CDesktopAlertWnd::GetText() const
{
    return m_text->text();
}

QString CDesktopAlertWnd::GetCaption() const
{
    return m_caption->text();
}

void CDesktopAlertWnd::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace tarvell::mfc
