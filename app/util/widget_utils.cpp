#include "app/util/widget_utils.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMetaProperty>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace apputil {

void SetWindowTextSafe(QWidget* widget, const QString& text)
{
    if (!widget)
        return;
    const QMetaObject* meta = widget->metaObject();
    const int index = meta->indexOfProperty("text");
    if (index >= 0 && meta->property(index).isWritable()) {
        meta->property(index).write(widget, text);
        return;
    }
    widget->setWindowTitle(text);
}

void SetWindowTextSafe(QWidget* widget, std::wstring_view text)
{
    SetWindowTextSafe(widget, QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())));
}

void SetButtonTextAndImage(QAbstractButton* button, const QIcon& picture, const QString* text, bool show)
{
    if (!button)
        return;
    if (text)
        button->setText(*text);
    button->setIcon(show ? picture : QIcon());
    button->repaint();
}

QIcon MakeFormatBadge(const QString& text, const QColor& colour)
{
    QImage image(32, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 31, 15), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 16), Qt::AlignCenter, text.toUpper());
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace apputil

namespace tarvell::util {

void SetWindowInt(QWidget* widget, int value)
{
    apputil::SetWindowTextSafe(widget, QString::number(value));
}

} // namespace tarvell::util
