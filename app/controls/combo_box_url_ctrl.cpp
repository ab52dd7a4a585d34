/*
 * Saves the edit field's caret on focus loss and restores it on focus return, else clears the
 * selection.
 */
#include "app/controls/combo_box_url_ctrl.h"

#include <QFocusEvent>
#include <QLineEdit>

CComboBoxUrlCtrl::CComboBoxUrlCtrl(QWidget* parent) : CComboBoxHistoryCtrl(parent) {}

void CComboBoxUrlCtrl::focusOutEvent(QFocusEvent* event)
{
    CComboBoxHistoryCtrl::focusOutEvent(event);
    if (lineEdit() != nullptr)
        m_savedCaret = lineEdit()->cursorPosition();
}

void CComboBoxUrlCtrl::focusInEvent(QFocusEvent* event)
{
    CComboBoxHistoryCtrl::focusInEvent(event);
    QLineEdit* edit = lineEdit();
    if (edit == nullptr)
        return;
    // A caret at the end is not restored: for "abc" a saved 3 fails the check and the text is only
    // deselected.
    if (m_savedCaret >= 0 && m_savedCaret < edit->text().size())
        edit->setCursorPosition(m_savedCaret);
    else
        edit->deselect();
}
