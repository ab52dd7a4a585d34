/*
 * Holds one picture scaled into the control and paints it at the top-left corner over a filled
 * background. A picture comes either from a file, through DecodeImageFile and then FitImage, or
 * from the placeholder drawn in LoadDefaultImage. FitImage is the one place that stores m_image
 * and asks for a repaint. DecodeImageFile is static and touches no member, which is what lets it
 * run away from the widget's thread, and it writes its output image only on success.
 */
#include "app/controls/gdi_pic_box_for_file_ctrl.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace tarvell::mfc {

CGdiPicBoxForFileCtrl::CGdiPicBoxForFileCtrl(QWidget* parent) : QWidget(parent)
{
    // The background follows the palette's button colour until SetBackgroundColor replaces it.
    m_background = palette().color(QPalette::Button);
}

std::uint32_t CGdiPicBoxForFileCtrl::DecodeImageFile(const QString& path, QImage& image)
{
    if (path.isEmpty())
        return 87;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return 2;
    QImageReader reader(path);
    // QImageReader counts this limit in megabytes, so a picture needing more memory fails to read
    // and gives 87.
    reader.setAllocationLimit(kMaxImageMegabytes);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.width() == 0 || decoded.height() == 0)
        return 87;
    image = decoded;
    return 0;
}

std::uint32_t CGdiPicBoxForFileCtrl::LoadImageFile(const QString& path)
{
    QImage image;
    const std::uint32_t r = DecodeImageFile(path, image);
    if (r != 0)
        return r;
    return FitImage(image);
}

std::uint32_t CGdiPicBoxForFileCtrl::LoadDefaultImage()
{
    // A film frame with a play mark, drawn rather than shipped.
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xD8, 0xDC, 0xE2));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x70, 0x78, 0x84), 3));
    p.drawRoundedRect(QRectF(20, 18, 120, 84), 8, 8);
    QPainterPath play;
    play.moveTo(68, 42);
    play.lineTo(68, 78);
    play.lineTo(98, 60);
    play.closeSubpath();
    p.fillPath(play, QColor(0x70, 0x78, 0x84));
    p.end();
    // FitImage clears m_default, so the flag can only be set after it returns 0.
    const std::uint32_t r = FitImage(image);
    if (r == 0)
        m_default = true;
    return r;
}

std::uint32_t CGdiPicBoxForFileCtrl::FitImage(const QImage& image)
{
    if (image.isNull())
        return 87;
    const int w = image.width();
    const int h = image.height();
    if (w == 0 || h == 0)
        return 87;
    m_default = false;
    const int cw = width();
    const int ch = height();
    // An area with no size yet, or one that already matches the picture, keeps the picture
    // unscaled.
    if (cw <= 0 || ch <= 0 || (w == cw && h == ch)) {
        m_image = image;
    } else {
        int tw = 0;
        int th = 0;
        // The relatively wider side decides which bound is met: a 400x200 picture in a 200x150
        // area gives 200x100, and a 100x200 picture gives 75x150.
        if (static_cast<float>(w) / static_cast<float>(h) > static_cast<float>(cw) / static_cast<float>(ch)) {
            tw = cw;
            th = static_cast<int>(static_cast<float>(h) * static_cast<float>(cw) / static_cast<float>(w));
        } else {
            tw = static_cast<int>(static_cast<float>(w) * static_cast<float>(ch) / static_cast<float>(h));
            th = ch;
        }
        m_image = (tw > 0 && th > 0) ? image.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image;
    }
    update();
    return 0;
}

void CGdiPicBoxForFileCtrl::SetBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void CGdiPicBoxForFileCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    if (!m_image.isNull())
        p.drawImage(QPoint(0, 0), m_image);
}

} // namespace tarvell::mfc
