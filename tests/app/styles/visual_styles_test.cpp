/*
 * Checks the visual style table: each number from 1 to 9 has a shown name, applies a Qt style and
 * a palette, and that palette must keep readable contrasts. The test functions run in declaration
 * order and share the application-wide style and palette, so later tests start from what earlier
 * ones applied; the XP tab test relies on this. Numbers outside 1 to 9 must be refused and change
 * nothing. The tab half checks tab-style names, which numbers are offered, and how ApplyTabStyle
 * maps a style and a location onto a QTabWidget.
 */
#include <QApplication>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include "app/styles/visual_styles.h"
#include "tests/app/support/qt_test_main.h"

using namespace apputil;

class VisualStylesTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a style number, its expected shown name and the lowercase Qt style name
    // expected once it is applied.
    void everyStyleSetsItsQtStyleAndColours_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("qtStyle");
        QTest::newRow("1") << 1 << "Microsoft Windows 2000 Style" << "windows";
        QTest::newRow("2") << 2 << "Microsoft Office XP Style" << "fusion";
        QTest::newRow("3") << 3 << "Microsoft Office 2003 Style" << "fusion";
        QTest::newRow("4") << 4 << "Microsoft Windows XP Style" << "windows";
        QTest::newRow("5") << 5 << "Microsoft Visual Studio 2005 Style" << "fusion";
        QTest::newRow("6") << 6 << "Microsoft Office 2007 Blue" << "fusion";
        QTest::newRow("7") << 7 << "Microsoft Office 2007 Black" << "fusion";
        QTest::newRow("8") << 8 << "Microsoft Office 2007 Silver" << "fusion";
        QTest::newRow("9") << 9 << "Microsoft Office 2007 Aqua" << "fusion";
    }

    void everyStyleSetsItsQtStyleAndColours()
    {
        QFETCH(int, style);
        QFETCH(QString, name);
        QFETCH(QString, qtStyle);
        std::wstring shown;
        GetVisualStyleName(shown, style);
        QCOMPARE(QString::fromStdWString(shown), name);

        QVERIFY(ApplyVisualStyle(style));
        QCOMPARE(GetAppliedVisualStyle(), style);
        // The Qt style name is lowercased so its capitalisation does not matter.
        QCOMPARE(QApplication::style()->name().toLower(), qtStyle);
        TVisualStyleLook look;
        QVERIFY(GetVisualStyleLook(style, look));
        // The palette actually applied must equal the look reported for the same number.
        QCOMPARE(QApplication::palette().color(QPalette::Window), look.window);
        QCOMPARE(QApplication::palette().color(QPalette::Button), look.button);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), look.highlight);
        // Text stays readable on its background.
        QVERIFY(qAbs(look.windowText.lightness() - look.window.lightness()) > 60);
        // Disabled texts stand apart from enabled ones.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            // For each text role, the Active and Disabled groups must differ in lightness by more
            // than 40 on Qt's 0 to 255 scale. The role number is printed when the check fails.
            const QColor enabled = QApplication::palette().color(QPalette::Active, role);
            const QColor disabled = QApplication::palette().color(QPalette::Disabled, role);
            QVERIFY2(qAbs(enabled.lightness() - disabled.lightness()) > 40, qPrintable(QString::number(role)));
        }
        // The same 60-point rule holds for highlighted text. For example, a highlight of lightness
        // 200 needs its text below 140.
        QVERIFY(qAbs(look.highlightedText.lightness() - look.highlight.lightness()) > 60);
    }

    // MakeVisualStylePalette only builds a palette and does not apply it. A set of size 4 proves
    // that no two of styles 6 to 9 share a window colour.
    void theOffice2007SchemesDiffer()
    {
        QSet<QRgb> windows;
        for (int style = 6; style <= 9; ++style)
            windows.insert(MakeVisualStylePalette(style).color(QPalette::Window).rgb());
        QCOMPARE(windows.size(), 4);
    }

    // The values 0, 10 and -1 lie on both sides of the table. Each must be refused and have its
    // name cleared from "x". Afterwards the applied number, the Qt style and the window colour
    // must still be those of style 6.
    void valuesOutsideTheTableChangeNothing()
    {
        QVERIFY(ApplyVisualStyle(6));
        const QString qtStyle = QApplication::style()->name();
        const QColor window = QApplication::palette().color(QPalette::Window);
        for (int style : {0, 10, -1}) {
            QVERIFY(!ApplyVisualStyle(style));
            std::wstring name = L"x";
            GetVisualStyleName(name, style);
            QVERIFY(name.empty());
        }
        QCOMPARE(GetAppliedVisualStyle(), 6);
        QCOMPARE(QApplication::style()->name(), qtStyle);
        QCOMPARE(QApplication::palette().color(QPalette::Window), window);
    }

    void xpThemedTabsStayOnOnceStyleFourWasChosen()
    {
        // This runs after the table above, which applied style 4 already;
        // the option must still be on after other styles.
        QVERIFY(ApplyVisualStyle(1));
        // Style 4 turns the option on, and applying style 7 afterwards must not turn it off.
        QVERIFY(ApplyVisualStyle(4));
        QVERIFY(IsXpThemedTabsEnabled());
        QVERIFY(ApplyVisualStyle(7));
        QVERIFY(IsXpThemedTabsEnabled());
    }

    // Numbers 2, 3, 7 and -1 have no name. IsTabStyleOffered must be true exactly when the name is
    // not empty.
    void tabStyleNames_data()
    {
        QTest::addColumn<int>("tabStyle");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "3D Style";
        QTest::newRow("1") << 1 << "Flat Style";
        QTest::newRow("2") << 2 << "";
        QTest::newRow("3") << 3 << "";
        QTest::newRow("4") << 4 << "3D With Vertical And Slanted Side";
        QTest::newRow("5") << 5 << "3D Microsoft Visual Studio 2005 Style";
        QTest::newRow("6") << 6 << "3D Rounded Style";
        QTest::newRow("7") << 7 << "";
        QTest::newRow("-1") << -1 << "";
    }

    void tabStyleNames()
    {
        QFETCH(int, tabStyle);
        QFETCH(QString, name);
        // Starting from "x" shows that the name is overwritten even when the result is empty.
        std::wstring shown = L"x";
        GetTabStyleName(shown, tabStyle);
        QCOMPARE(QString::fromStdWString(shown), name);
        QCOMPARE(IsTabStyleOffered(tabStyle), !name.isEmpty());
    }

    // The third argument sets the location: 0 gives South and 1 gives North. Style 1 gives
    // document mode, style 4 gives triangular tabs without document mode, and style 6 gives
    // rounded tabs.
    void tabsTakeStyleAndLocation()
    {
        QTabWidget tabs;
        ApplyTabStyle(&tabs, 1, 0);
        QVERIFY(tabs.documentMode());
        QCOMPARE(tabs.tabPosition(), QTabWidget::South);
        ApplyTabStyle(&tabs, 4, 1);
        QVERIFY(!tabs.documentMode());
        QCOMPARE(tabs.tabShape(), QTabWidget::Triangular);
        QCOMPARE(tabs.tabPosition(), QTabWidget::North);
        ApplyTabStyle(&tabs, 2, 7); // neither offered: nothing changes
        QCOMPARE(tabs.tabShape(), QTabWidget::Triangular);
        QCOMPARE(tabs.tabPosition(), QTabWidget::North);
        ApplyTabStyle(&tabs, 6, 1);
        QCOMPARE(tabs.tabShape(), QTabWidget::Rounded);
        // A null tab widget must simply be ignored.
        ApplyTabStyle(nullptr, 0, 0);
    }
};

CLIPVANE_QT_TEST(VisualStylesTest);

#include "visual_styles_test.moc"
