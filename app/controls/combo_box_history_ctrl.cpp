/*
 * Sets up an editable box that never inserts typed text by itself. Entries enter only through
 * AddToHistory, which moves or trims entries so the newest is first and the count stays within
 * m_historyLimit. The font fields are applied once by BuildFont, and colours are written to both
 * the box and its edit field.
 */
#include "app/controls/combo_box_history_ctrl.h"

#include <QLineEdit>
#include <QPalette>

namespace tarvell::mfc {

CComboBoxHistoryCtrl::CComboBoxHistoryCtrl(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    m_background = palette().color(QPalette::Base);
    m_textColor = palette().color(QPalette::Text);
}

bool CComboBoxHistoryCtrl::SetFontFrom(const QFont* font)
{
    if (font == nullptr)
        return false;
    BuildFont();
    m_bold = font->weight() == QFont::Bold;
    m_italic = font->italic();
    m_faceName = font->family();
    // A font without a point size (pointSize() returns -1 for pixel-sized fonts) keeps the
    // previous size.
    m_pointSize = font->pointSize() > 0 ? font->pointSize() : m_pointSize;
    setFont(*font);
    update();
    return true;
}

void CComboBoxHistoryCtrl::BuildFont()
{
    if (m_fontBuilt)
        return;
    QFont f = font();
    f.setItalic(m_italic);
    f.setBold(m_bold);
    if (m_pointSize > 0)
        f.setPointSize(m_pointSize);
    // The face name is used only when it has 1 to 31 characters.
    if (!m_faceName.isEmpty() && m_faceName.size() <= 31)
        f.setFamily(m_faceName);
    setFont(f);
    m_fontBuilt = true;
}

int CComboBoxHistoryCtrl::FindHistoryItem(const QString& text) const
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i) == text)
            return i;
    }
    return -1;
}

void CComboBoxHistoryCtrl::AddToHistory(const QString& text)
{
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return;
    const int found = FindHistoryItem(entry);
    // Example: with a limit of 32 and 32 entries, a new text drops entry 31 and goes in at 0,
    // leaving 32; an existing text is moved to the top instead.
    if (found >= 0)
        removeItem(found);
    else if (count() >= m_historyLimit && count() > 0)
        removeItem(count() - 1);
    insertItem(0, entry);
    setCurrentIndex(0);
    setEditText(entry);
}

void CComboBoxHistoryCtrl::AddWindowTextToHistory()
{
    AddToHistory(currentText());
}

void CComboBoxHistoryCtrl::ClearHistory()
{
    clear();
    clearEditText();
}

void CComboBoxHistoryCtrl::SetColors(const QColor& background, const QColor& text)
{
    m_background = background;
    m_textColor = text;
    QPalette p = palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, text);
    setPalette(p);
    if (lineEdit() != nullptr)
        lineEdit()->setPalette(p);
}

} // namespace tarvell::mfc
