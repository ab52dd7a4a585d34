/*
 * Exercises the widget helpers. SetWindowTextSafe writes to the text of a label, line edit, button
 * or check box, takes a QString or a std::wstring_view, and falls back to the window title for a
 * plain widget. SetButtonTextAndImage sets or clears a button's icon and changes its text only
 * when it is given one. SetWindowInt writes an int as decimal text. Each helper is also given a
 * null widget, which must be ignored without a crash.
 */
#include <QCheckBox>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <climits>

#include "app/util/widget_utils.h"
#include "tests/app/support/qt_test_main.h"

class WidgetUtilsTest : public QObject {
    Q_OBJECT
private slots:
    void textGoesToTheTextPropertyOfEachKind()
    {
        QLabel label;
        QLineEdit edit;
        QPushButton button;
        QCheckBox check;
        apputil::SetWindowTextSafe(&label, QStringLiteral("a"));
        // The wide string with é must give the same text as the UTF-8 literal it is compared with.
        apputil::SetWindowTextSafe(&edit, std::wstring_view(L"b \u00e9"));
        apputil::SetWindowTextSafe(&button, QStringLiteral("c"));
        apputil::SetWindowTextSafe(&check, QStringLiteral("d"));
        QCOMPARE(label.text(), QStringLiteral("a"));
        QCOMPARE(edit.text(), QString::fromUtf8("b \xc3\xa9"));
        QCOMPARE(button.text(), QStringLiteral("c"));
        QCOMPARE(check.text(), QStringLiteral("d"));
    }

    void aWidgetWithoutTextGetsItsTitle()
    {
        QWidget plain;
        apputil::SetWindowTextSafe(&plain, QStringLiteral("title"));
        QCOMPARE(plain.windowTitle(), QStringLiteral("title"));
    }

    void nullWidgetIsIgnored()
    {
        apputil::SetWindowTextSafe(nullptr, QStringLiteral("x"));
        // SetWindowInt must also ignore a null widget.
        tarvell::util::SetWindowInt(nullptr, 5);
    }

    void buttonTextAndPicture()
    {
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::blue);
        const QIcon picture(pixmap);
        QPushButton button(QStringLiteral("old"));
        const QString text = QStringLiteral("Download");
        // true shows the picture and false clears it. A null text pointer keeps the text the
        // button already has.
        apputil::SetButtonTextAndImage(&button, picture, &text, true);
        QCOMPARE(button.text(), text);
        QVERIFY(!button.icon().isNull());
        apputil::SetButtonTextAndImage(&button, picture, nullptr, false);
        QCOMPARE(button.text(), text); // no text given: kept
        QVERIFY(button.icon().isNull());
        // A null button must be ignored.
        apputil::SetButtonTextAndImage(nullptr, picture, &text, true);
    }

    // The extreme rows check that no digit or sign is lost at either end of the int range.
    void setWindowInt_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("negative") << -12 << "-12";
        QTest::newRow("largest") << INT_MAX << "2147483647";
        QTest::newRow("smallest") << INT_MIN << "-2147483648";
    }

    void setWindowInt()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QLineEdit edit;
        tarvell::util::SetWindowInt(&edit, value);
        QCOMPARE(edit.text(), text);
    }
};

CLIPVANE_QT_TEST(WidgetUtilsTest);

#include "widget_utils_test.moc"
