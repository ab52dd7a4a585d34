#pragma once
// An editable combo box whose list is a most-recent-first history of texts,
// drawn with its own font and colours. Entry 0 is the newest. Entries are
// compared exactly: the addresses it keeps hold case-sensitive video ids.
// User-interface thread only.
#include <QColor>
#include <QComboBox>
#include <QString>

namespace tarvell::mfc {

class CComboBoxHistoryCtrl : public QComboBox {
    Q_OBJECT
public:
    explicit CComboBoxHistoryCtrl(QWidget* parent = nullptr);

    // Takes face, weight, italic flag and size of the font; false for null.
    bool SetFontFrom(const QFont* font);
    // Builds the font from the face, bold, italic and size fields, once.
    void BuildFont();
    // Index of the entry equal to the text, -1 when none.
    int FindHistoryItem(const QString& text) const;
    // Puts the trimmed text at the top (moving an equal entry there), keeps
    // at most the history limit of entries, selects it and shows it.
    void AddToHistory(const QString& text);
    void AddWindowTextToHistory();
    // Empties the list and the text field.
    void ClearHistory();

    void SetColors(const QColor& background, const QColor& text);
    QColor GetBackgroundColor() const { return m_background; }

    int m_historyLimit = 32;
    // Set by the owner while it refills the list; never read here.
    int m_fillMark = 0;

protected:
    bool m_fontBuilt = false;
    QString m_faceName;
    bool m_bold = false;
    bool m_italic = false;
    int m_pointSize = 8;
    QColor m_background;
    QColor m_textColor;
};

} // namespace tarvell::mfc
