/*
 * A label that can switch to a bold copy of its current font and paint its own background and text
 * colours.
 */
#include "app/controls/static_ex_ctrl.h"

#include <QPalette>

namespace tarvell::mfc {

CStaticExCtrl::CStaticExCtrl(QWidget* parent) : QLabel(parent) {}

void CStaticExCtrl::SetBold()
{
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void CStaticExCtrl::SetColors(const QColor& background, const QColor& text)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    setPalette(p);
    // Auto-fill makes the label paint its Window colour.
    setAutoFillBackground(true);
}

} // namespace tarvell::mfc
