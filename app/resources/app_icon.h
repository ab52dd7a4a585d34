#pragma once
// The program's icon: a play triangle over a download arrow, drawn in
// app/resources/icons/clipvane.svg. The program carries it in the sizes the
// desktop uses, so its windows show it wherever the program runs; an
// installed copy also puts it into the desktop's icon theme.
#include <QIcon>
#include <QList>

namespace apputil {

// The icon in every size it is drawn in. Needs the application object.
QIcon GetAppIcon();
// Those sizes in pixels (square), smallest first.
QList<int> GetAppIconSizes();

} // namespace apputil
