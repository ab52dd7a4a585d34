#include "app/styles/visual_styles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>

#include <array>
#include <atomic>

namespace apputil {

namespace {

struct TStyleRow {
    const wchar_t* name;
    const char* qtStyle;
    QRgb window;
    QRgb button;
    QRgb windowText;
    QRgb highlight;
    QRgb highlightedText;
};

// Colours after the schemes of the styles' namesakes.
constexpr std::array<TStyleRow, 9> kStyles = {{
    {L"Microsoft Windows 2000 Style", "Windows", 0xd4d0c8, 0xd4d0c8, 0x000000, 0x0a246a, 0xffffff},
    {L"Microsoft Office XP Style", "Fusion", 0xf6f6f6, 0xe8e6e1, 0x000000, 0xb6bdd2, 0x000000},
    {L"Microsoft Office 2003 Style", "Fusion", 0xc3daf9, 0xddecfe, 0x000000, 0xfbd68b, 0x000000},
    {L"Microsoft Windows XP Style", "Windows", 0xece9d8, 0xece9d8, 0x000000, 0x316ac5, 0xffffff},
    {L"Microsoft Visual Studio 2005 Style", "Fusion", 0xeeede5, 0xf5f4ee, 0x000000, 0xc1d2ee, 0x000000},
    {L"Microsoft Office 2007 Blue", "Fusion", 0xbfdbff, 0xdbe8f9, 0x15428b, 0xffd77f, 0x000000},
    {L"Microsoft Office 2007 Black", "Fusion", 0x535353, 0x6f6f6f, 0xffffff, 0xffd77f, 0x000000},
    {L"Microsoft Office 2007 Silver", "Fusion", 0xd0d4dd, 0xe6e9ee, 0x4c535c, 0xffd77f, 0x000000},
    {L"Microsoft Office 2007 Aqua", "Fusion", 0xcbdae6, 0xe3eef8, 0x1e395b, 0xffd77f, 0x000000},
}};

struct TTabStyleRow {
    int value;
    const wchar_t* name;
};

constexpr std::array<TTabStyleRow, 5> kTabStyles = {{
    {0, L"3D Style"},
    {1, L"Flat Style"},
    {4, L"3D With Vertical And Slanted Side"},
    {5, L"3D Microsoft Visual Studio 2005 Style"},
    {6, L"3D Rounded Style"},
}};

constexpr int kFlatTabStyle = 1;
constexpr int kSlantedTabStyle = 4;
constexpr int kXpStyle = 4;

std::atomic<int> g_appliedStyle{0};
std::atomic<bool> g_xpThemedTabs{false};

const TStyleRow* FindStyle(int style)
{
    return style >= 1 && style <= static_cast<int>(kStyles.size()) ? &kStyles[static_cast<std::size_t>(style - 1)]
                                                                    : nullptr;
}

} // namespace

bool GetVisualStyleLook(int style, TVisualStyleLook& look)
{
    const TStyleRow* row = FindStyle(style);
    if (!row)
        return false;
    look = {QString::fromLatin1(row->qtStyle), QColor(row->window),    QColor(row->button),
            QColor(row->windowText),           QColor(row->highlight), QColor(row->highlightedText)};
    return true;
}

QPalette MakeVisualStylePalette(int style)
{
    TVisualStyleLook look;
    if (!GetVisualStyleLook(style, look))
        return QPalette();
    QPalette palette(look.button, look.window);
    // Texts are set for the enabled groups only: disabled ones keep the grey
    // the palette derives, so a disabled control looks disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, look.windowText);
        palette.setColor(group, QPalette::ButtonText, look.windowText);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, look.button);
    palette.setColor(QPalette::ToolTipBase, QColor(0xffffe1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Highlight, look.highlight);
    palette.setColor(QPalette::HighlightedText, look.highlightedText);
    return palette;
}

bool ApplyVisualStyle(int style)
{
    const TStyleRow* row = FindStyle(style);
    if (!row)
        return false;
    if (style == kXpStyle)
        g_xpThemedTabs.store(true);
    g_appliedStyle.store(style);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Setting a style resets the palette, so the palette comes second.
        if (QStyle* qtStyle = QStyleFactory::create(QString::fromLatin1(row->qtStyle)))
            QApplication::setStyle(qtStyle);
        QApplication::setPalette(MakeVisualStylePalette(style));
    }
    return true;
}

int GetAppliedVisualStyle()
{
    return g_appliedStyle.load();
}

bool IsXpThemedTabsEnabled()
{
    return g_xpThemedTabs.load();
}

void GetVisualStyleName(std::wstring& name, int style)
{
    const TStyleRow* row = FindStyle(style);
    name = row ? row->name : L"";
}

void GetTabStyleName(std::wstring& name, int tabStyle)
{
    name.clear();
    for (const TTabStyleRow& row : kTabStyles) {
        if (row.value == tabStyle)
            name = row.name;
    }
}

bool IsTabStyleOffered(int tabStyle)
{
    for (const TTabStyleRow& row : kTabStyles) {
        if (row.value == tabStyle)
            return true;
    }
    return false;
}

void ApplyTabStyle(QTabWidget* tabs, int tabStyle, int tabsLocation)
{
    if (!tabs)
        return;
    if (IsTabStyleOffered(tabStyle)) {
        tabs->setDocumentMode(tabStyle == kFlatTabStyle);
        tabs->setTabShape(tabStyle == kSlantedTabStyle ? QTabWidget::Triangular : QTabWidget::Rounded);
    }
    if (tabsLocation == 0)
        tabs->setTabPosition(QTabWidget::South);
    else if (tabsLocation == 1)
        tabs->setTabPosition(QTabWidget::North);
}

} // namespace apputil
