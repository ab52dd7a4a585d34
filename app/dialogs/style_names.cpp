/*
 * Maps style numbers to the display names the View page offers, with an empty name for any number
 * that has none.
 */
#include "app/dialogs/style_names.h"

namespace apputil {
void GetVisualStyleName(std::wstring& name, int style)
{
    static const wchar_t* const kNames[] = {L"Microsoft Windows 2000 Style", L"Microsoft Office XP Style",
                                            L"Microsoft Office 2003 Style", L"Microsoft Windows XP Style",
                                            L"Microsoft Visual Studio 2005 Style", L"Microsoft Office 2007 Blue",
                                            L"Microsoft Office 2007 Black", L"Microsoft Office 2007 Silver",
                                            L"Microsoft Office 2007 Aqua"};
    // Visual styles are numbered 1 to 9 and index the table from zero: style 1 gives the first
    // name and 9 the last, while 0 or 10 gives an empty name.
    name = style >= 1 && style <= 9 ? kNames[style - 1] : L"";
}
void GetTabStyleName(std::wstring& name, int style)
{
    switch (style) {
    case 0: name = L"3D Style"; break;
    case 1: name = L"Flat Style"; break;
    case 4: name = L"3D With Vertical And Slanted Side"; break;
    case 5: name = L"3D Microsoft Visual Studio 2005 Style"; break;
    case 6: name = L"3D Rounded Style"; break;
    // Numbers 2 and 3, like any other unlisted value, give an empty name.
    default: name.clear();
    }
}
} // namespace apputil
