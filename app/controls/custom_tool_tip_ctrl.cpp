/*
 * Keeps a map from control id to widget and label, and installs itself as an event filter on each
 * widget. It answers their tooltip events with rich text built from the escaped label plus, for
 * the four ids in its table, an icon and a localized description. The loader set by the owner
 * supplies translations; without it the English texts are used.
 */
#include "app/controls/custom_tool_tip_ctrl.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace {

// The hint icon of the buttons with shortcuts: the desktop's information
// icon, inlined so the tooltip's rich text needs no file.
QString HintIconHtml()
{
    // Built once on the first call and cached; when the icon is missing or cannot be encoded as
    // PNG the result is empty, and hints show without an icon.
    static const QString html = [] {
        const QPixmap icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16);
        QByteArray png;
        QBuffer buffer(&png);
        if (icon.isNull() || !buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG"))
            return QString();
        return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"16\" height=\"16\"/>&nbsp;")
            .arg(QString::fromLatin1(png.toBase64()));
    }();
    return html;
}

} // namespace

CCustomToolTipCtrl::CCustomToolTipCtrl(QObject* parent) : QObject(parent) {}

void CCustomToolTipCtrl::AddTool(QWidget* tool, int controlId, const QString& label)
{
    if (tool == nullptr)
        return;
    // A second AddTool with the same id replaces the earlier widget and label.
    m_tools[controlId] = TTool{tool, label};
    tool->installEventFilter(this);
}

void CCustomToolTipCtrl::SetToolLabel(int controlId, const QString& label)
{
    auto it = m_tools.find(controlId);
    if (it != m_tools.end())
        it->second.label = label;
}

void CCustomToolTipCtrl::Activate(bool active)
{
    m_active = active;
    if (!active)
        QToolTip::hideText();
}

QString CCustomToolTipCtrl::GetDescription(int controlId) const
{
    struct TRow {
        int id;
        unsigned stringId;
        const wchar_t* english;
    };
    static const TRow rows[] = {
        {1004, 100087,
         L"Start/Stop downloading or URL recognizing. Use keyboard shortcuts 'F5' to quickly start/stop operation."},
        {3122, 100085, L"Open output directory. Use keyboard shortcuts 'CTRL+F2' to quickly open directory."},
        {3123, 100083, L"Open URL in the default browser. Use keyboard shortcuts 'CTRL+F1' to quickly open URL."},
        {3124, 100081,
         L"Paste URL from Clipboard into application. Use keyboard shortcuts 'CTRL+D' to quickly paste URL."},
    };
    for (const TRow& row : rows) {
        // Ids outside the table give an empty description, which leaves the hint as the bold label
        // alone.
        if (row.id == controlId)
            return m_loader ? m_loader(row.stringId, row.english) : QString::fromWCharArray(row.english);
    }
    return {};
}

QString CCustomToolTipCtrl::GetToolTipText(int controlId) const
{
    auto it = m_tools.find(controlId);
    if (!m_active || it == m_tools.end())
        return {};
    const QString description = GetDescription(controlId);
    // Label and description are escaped, so markup characters in translations show as text.
    QString html = QStringLiteral("<b>%1</b>").arg(it->second.label.toHtmlEscaped());
    if (!description.isEmpty())
        html = HintIconHtml() + html + QStringLiteral("<hr/>%1").arg(description.toHtmlEscaped());
    return html;
}

bool CCustomToolTipCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    for (const auto& [id, tool] : m_tools) {
        if (tool.widget != watched)
            continue;
        // Recorded even while inactive, when no hint is shown.
        m_currentId = id;
        const QString text = GetToolTipText(id);
        if (!text.isEmpty())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, tool.widget);
        // Returning true for every registered widget, even when the text is empty, keeps the
        // widget's own tooltip from showing.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
