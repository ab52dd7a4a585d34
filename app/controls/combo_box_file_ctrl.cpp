/*
 * Extends the history box with drop and Enter handling. Dropped local files are turned into paths
 * and passed one by one to the owner's callback, together with its cookie. Enter is swallowed both
 * by the box and, through an event filter, by its edit field.
 */
#include "app/controls/combo_box_file_ctrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace tarvell::mfc {
namespace {

bool IsEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

CComboBoxFileCtrl::CComboBoxFileCtrl(QWidget* parent) : CComboBoxHistoryCtrl(parent)
{
    setAcceptDrops(true);
    if (lineEdit() != nullptr) {
        // The edit field would take the drop as text; the box handles it.
        lineEdit()->setAcceptDrops(false);
        // The filter is needed because the edit field, not the box, receives key presses while it
        // has focus.
        lineEdit()->installEventFilter(this);
    }
}

void CComboBoxFileCtrl::NotifyPathEntered()
{
    // The wide string lives only until the call returns, so the callback must copy the text if it
    // keeps it.
    if (m_callback != nullptr)
        m_callback->OnPathEntered(m_cookie, currentText().toStdWString().c_str());
}

void CComboBoxFileCtrl::DropPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (m_callback != nullptr)
            m_callback->OnFileDropped(m_cookie, path.toStdWString().c_str());
    }
}

void CComboBoxFileCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() != nullptr && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CComboBoxFileCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData() != nullptr && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CComboBoxFileCtrl::dropEvent(QDropEvent* event)
{
    if (event->mimeData() == nullptr)
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs such as web links are skipped; the drop is still accepted, and an empty
        // list reports nothing.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    DropPaths(paths);
}

void CComboBoxFileCtrl::keyPressEvent(QKeyEvent* event)
{
    if (IsEnter(event)) {
        event->accept();
        return;
    }
    CComboBoxHistoryCtrl::keyPressEvent(event);
}

bool CComboBoxFileCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && IsEnter(event)) {
        event->accept();
        return true;
    }
    return CComboBoxHistoryCtrl::eventFilter(watched, event);
}

} // namespace tarvell::mfc
