/*
 * A label whose links only emit linkActivated for the owner, with a background colour painted from
 * its palette.
 */
#include "app/controls/link_ex_ctrl.h"

#include <QPalette>

namespace tarvell::mfc {

CLinkExCtrl::CLinkExCtrl(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
}

void CLinkExCtrl::SetBackgroundColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    // Without auto-fill the label does not paint its Window colour.
    setAutoFillBackground(true);
}

} // namespace tarvell::mfc
