#include "app/util/widget_utils.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMetaProperty>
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

} // namespace apputil

namespace tarvell::util {

void SetWindowInt(QWidget* widget, int value)
{
    apputil::SetWindowTextSafe(widget, QString::number(value));
}

} // namespace tarvell::util
