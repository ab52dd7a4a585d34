#pragma once
// The main window's address box: a history box that puts the caret back where
// it was when the focus returns, instead of selecting the whole text.
#include "app/controls/combo_box_history_ctrl.h"

class CComboBoxUrlCtrl : public tarvell::mfc::CComboBoxHistoryCtrl {
    Q_OBJECT
public:
    explicit CComboBoxUrlCtrl(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_savedCaret = 0;
};
