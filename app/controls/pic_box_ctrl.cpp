/*
 * Draws one picture stretched over the whole control on a filled background, and can turn the
 * pixels of one colour transparent at paint time.
 */
#include "app/controls/pic_box_ctrl.h"

#include <QPainter>
#include <QPalette>

namespace tarvell::mfc {

CPicBoxCtrl::CPicBoxCtrl(QWidget* parent) : QWidget(parent)
{
    m_background = palette().color(QPalette::Button);
}

void CPicBoxCtrl::LoadPicture()
{
    // The state is cleared first, so a missing resource leaves the control drawing only its
    // background.
    m_loaded = false;
    m_resourceId = 0;
    QImage image(QStringLiteral(":/pictures/300.png"));
    if (image.isNull())
        return;
    SetPicture(image, 300);
}

void CPicBoxCtrl::SetPicture(const QImage& image, int resourceId)
{
    m_loaded = !image.isNull();
    // ARGB32 lets paintEvent read each scan line as QRgb values.
    m_image = image.convertToFormat(QImage::Format_ARGB32);
    m_resourceId = m_loaded ? resourceId : 0;
    update();
}

void CPicBoxCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    if (!m_loaded)
        return;
    // The key works on a copy, so m_image keeps its pixels and a later key change applies on the
    // next paint; alpha is ignored in the comparison.
    QImage drawn = m_image;
    if (m_transparent) {
        const QRgb key = m_transparentColor.rgb() & 0xFFFFFF;
        for (int y = 0; y < drawn.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
            for (int x = 0; x < drawn.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == key)
                    line[x] = 0;
            }
        }
    }
    p.drawImage(rect(), drawn);
}

} // namespace tarvell::mfc
