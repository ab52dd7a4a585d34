#pragma once
// Helpers that set the text of a widget whatever its kind. A null widget is
// ignored, so callers need not test whether a window still exists.
#include <string_view>

class QAbstractButton;
class QColor;
class QIcon;
class QString;
class QWidget;

namespace apputil {

// Sets the widget's "text" property when it has a writable one (labels,
// line edits, buttons), else its window title.
void SetWindowTextSafe(QWidget* widget, const QString& text);
void SetWindowTextSafe(QWidget* widget, std::wstring_view text);

// Sets the button's text when one is given, shows the picture when `show`
// is true and removes it otherwise, and repaints the button at once.
void SetButtonTextAndImage(QAbstractButton* button, const QIcon& picture, const QString* text, bool show);

// A file format's picture in the lists: the text in white capitals on a
// rounded patch of the colour, 32 x 16.
QIcon MakeFormatBadge(const QString& text, const QColor& colour);

} // namespace apputil

namespace tarvell::util {

// The widget's text set to the number in decimal.
void SetWindowInt(QWidget* widget, int value);

} // namespace tarvell::util
