#pragma once
// The look of the program: the nine visual styles of "AppVisualStyle" (a Qt
// style, "Windows" or "Fusion", with a colour scheme each), and the tab
// styles and tab location of the settings sheet. Names are fixed English
// texts. Call from the user-interface thread.
#include <QColor>
#include <QPalette>
#include <QString>

#include <string>

class QTabWidget;

namespace apputil {

inline constexpr int kDefaultVisualStyle = 5;

// The Qt style and the colours of a visual style (1 to 9).
struct TVisualStyleLook {
    QString qtStyle; // "Windows" or "Fusion"
    QColor window;
    QColor button;
    QColor windowText;
    QColor highlight;
    QColor highlightedText;
};

// False for a value outside 1..9 (`look` is then untouched).
bool GetVisualStyleLook(int style, TVisualStyleLook& look);
// The palette built from a style's colours; the application palette for a
// value outside 1..9.
QPalette MakeVisualStylePalette(int style);

// Makes the style the program's look: its Qt style and palette when a
// QApplication exists (the choice is remembered either way). Style 4 also
// switches the XP-themed tabs option on, which then stays on. A value
// outside 1..9 changes nothing and gives false.
bool ApplyVisualStyle(int style);
// The style last applied; 0 before the first.
int GetAppliedVisualStyle();
// Whether style 4 has been applied during this run.
bool IsXpThemedTabsEnabled();

// The names shown on the View page; empty for any other value.
void GetVisualStyleName(std::wstring& name, int style);
void GetTabStyleName(std::wstring& name, int tabStyle);
// True for the offered tab styles 0, 1, 4, 5 and 6.
bool IsTabStyleOffered(int tabStyle);

// Gives the tab widget the tab style (flat styles use the document mode,
// the slanted one triangular tabs, the others rounded tabs) and the
// location (0 bottom, 1 top). Values not offered leave that part alone.
void ApplyTabStyle(QTabWidget* tabs, int tabStyle, int tabsLocation);

} // namespace apputil
