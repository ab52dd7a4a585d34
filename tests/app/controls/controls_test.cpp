// The custom controls and the rich text helpers of the windows.
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/controls/combo_box_file_ctrl.h"
#include "app/controls/combo_box_history_ctrl.h"
#include "app/controls/combo_box_url_ctrl.h"
#include "app/controls/custom_tool_tip_ctrl.h"
#include "app/controls/gdi_pic_box_for_file_ctrl.h"
#include "app/controls/rich_edit_utils.h"
#include "app/controls/shell_opener.h"
#include "tests/app/support/qt_test_main.h"

using tarvell::mfc::CComboBoxFileCtrl;
using tarvell::mfc::CComboBoxHistoryCtrl;
using tarvell::mfc::CGdiPicBoxForFileCtrl;

namespace {

// Item texts in display order, for comparing against expected lists.
QStringList Entries(const QComboBox& box)
{
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

// Installed through SetShellOpener in place of the desktop opener. It only records, and it never
// picks a folder.
class CRecordingOpener : public tarvell::mfc::CShellOpener {
public:
    bool OpenUrl(const QString& url) override
    {
        urls << url;
        return true;
    }
    bool OpenFolder(const QString& folder) override
    {
        folders << folder;
        return true;
    }
    bool PickFolder(QWidget*, const QString&, const QString&, QString&) override { return false; }
    QStringList urls;
    QStringList folders;
};

class CRecordingDrops : public tarvell::mfc::CDropFilesCallback {
public:
    // The cookie given to SetCallback comes back with each drop; the test expects the last one to
    // be 7.
    void OnFileDropped(int cookie, const wchar_t* path) override
    {
        dropped << QString::fromWCharArray(path);
        lastCookie = cookie;
    }
    void OnPathEntered(int, const wchar_t* text) override { entered << QString::fromWCharArray(text); }
    QStringList dropped;
    QStringList entered;
    int lastCookie = -1;
};

// The CRC-32 of PNG chunks.
quint32 Crc32(const QByteArray& data)
{
    // Starts from all ones and takes each byte low bit first, one bit per inner step.
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final inversion completes the standard CRC-32 that PNG uses.
    return crc ^ 0xFFFFFFFFu;
}

// A solid picture of the given size: only its dimensions matter to the scaling checks.
QImage Picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

} // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void historyKeepsNewestFirstWithinItsLimit()
    {
        struct TCase {
            const char* name;
            QStringList start; // newest first
            QString added;
            QStringList expected;
        };
        const TCase cases[] = {
            {"new entry drops the oldest", {"c", "b", "a"}, "d", {"d", "c", "b"}},
            {"existing entry moves to the top", {"c", "b", "a"}, "a", {"a", "c", "b"}},
            // Video ids are case-sensitive: another case is another address.
            {"letter case makes a new entry", {"c", "b", "a"}, "B", {"B", "c", "b"}},
            {"blanks only change nothing", {"c", "b"}, "   ", {"c", "b"}},
            {"surrounding blanks are trimmed", {"b"}, "  x  ", {"x", "b"}},
        };
        // Each case starts from a new box limited to 3 entries.
        for (const TCase& c : cases) {
            CComboBoxHistoryCtrl box;
            box.m_historyLimit = 3;
            // The start list is newest first, so it is added from the oldest end to build up that
            // same order.
            for (auto it = c.start.crbegin(); it != c.start.crend(); ++it)
                box.AddToHistory(*it);
            box.AddToHistory(c.added);
            QVERIFY2(Entries(box) == c.expected, c.name);
            // The newest entry also becomes the edit text.
            QCOMPARE(box.currentText(), c.expected.front());
        }
    }

    // Focus moved in by Tab would normally select the whole text of a line edit. Here the caret
    // must come back at 5 with nothing selected.
    void urlBoxPutsTheCaretBackWhereItWas()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* box = new CComboBoxUrlCtrl(&window);
        auto* other = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setEditText(QStringLiteral("http://example.com/watch"));
        box->setFocus();
        box->lineEdit()->setCursorPosition(5);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        QCOMPARE(box->lineEdit()->cursorPosition(), 5);
        QVERIFY(!box->lineEdit()->hasSelectedText());
    }

    // Three dropped paths arrive one by one in the given order, each with cookie 7. Typed text is
    // reported through NotifyPathEntered.
    void fileBoxReportsDropsInOrderAndSwallowsEnter()
    {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* box = new CComboBoxFileCtrl(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        layout->addWidget(box);
        layout->addWidget(ok);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        CRecordingDrops drops;
        box->SetCallback(&drops, 7);
        box->DropPaths({QStringLiteral("/a"), QStringLiteral("/b/c"), QStringLiteral("/d")});
        QCOMPARE(drops.dropped, QStringList({"/a", "/b/c", "/d"}));
        QCOMPARE(drops.lastCookie, 7);
        box->setEditText(QStringLiteral("/typed"));
        box->NotifyPathEntered();
        QCOMPARE(drops.entered, QStringList({"/typed"}));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        box->setFocus();
        QTRY_VERIFY(box->lineEdit()->hasFocus());
        // Return and Enter in the box must not press the default OK button: no accept, and the
        // dialog stays open.
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QTest::keyClick(box->lineEdit(), Qt::Key_Enter);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog.isVisible());
    }

    // The limit is 20. Adding 10 characters to 15 would reach 25, so the edit starts over with
    // only the new text. Adding 2 to 10 gives 12 and simply appends.
    void richTextAppendsStartOverAtTheLimit()
    {
        QTextEdit edit;
        SetRichEditLimit(&edit, 20);
        AppendRichEditNormal(&edit, QStringLiteral("123456789012345"));
        AppendRichEditValue(&edit, QStringLiteral("abcdefghij"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("abcdefghij"));
        AppendRichEditError(&edit, QStringLiteral("xy"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("abcdefghijxy"));
        // Line ends of the callers become one break each.
        SetRichEditText(&edit, QStringLiteral("a\r\nb"), kColorRed);
        QCOMPARE(edit.toPlainText(), QStringLiteral("a\nb"));
        QTextCursor cursor(edit.document());
        // A cursor's char format is that of the character before it, so position 1 checks "a".
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::red));
    }

    // Positions 1, 2 and 3 check H, V and T. Heading is bold italic, value is italic and black
    // without bold, and plain text is bold without italic.
    void richTextFormatsEachKind()
    {
        QTextEdit edit;
        AppendRichEditHeading(&edit, QStringLiteral("H"));
        AppendRichEditValue(&edit, QStringLiteral("V"));
        AppendRichEditText(&edit, QStringLiteral("T"));
        auto formatAt = [&edit](int position) {
            QTextCursor cursor(edit.document());
            cursor.setPosition(position);
            return cursor.charFormat();
        };
        QVERIFY(formatAt(1).fontItalic() && formatAt(1).fontWeight() == QFont::Bold);
        QVERIFY(formatAt(2).fontItalic() && formatAt(2).fontWeight() != QFont::Bold);
        QCOMPARE(formatAt(2).foreground().color(), QColor(Qt::black));
        QVERIFY(!formatAt(3).fontItalic() && formatAt(3).fontWeight() == QFont::Bold);
    }

    void comboEntryIsChosenByItsData()
    {
        QComboBox combo;
        combo.addItem(QStringLiteral("a"), QVariant::fromValue<qulonglong>(5));
        combo.addItem(QStringLiteral("b"), QVariant::fromValue<qulonglong>(9));
        combo.addItem(QStringLiteral("c"), QVariant::fromValue<qulonglong>(9));
        // With two entries holding 9, the first one (index 1) is chosen.
        QVERIFY(SelectComboItemByData(&combo, 9));
        QCOMPARE(combo.currentIndex(), 1);
        // When nothing matches, the current index stays where it was.
        QVERIFY(!SelectComboItemByData(&combo, 4));
        QCOMPARE(combo.currentIndex(), 1);
        QVERIFY(!SelectComboItemByData(nullptr, 9));
    }

    void folderOpensOnlyWhenItExists()
    {
        auto opener = std::make_shared<CRecordingOpener>();
        auto previous = tarvell::mfc::SetShellOpener(opener);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("f.txt"));
        QFile(file).open(QIODevice::WriteOnly);
        // Trailing backslashes and slashes are stripped, so the opener receives dir.path()
        // exactly.
        QCOMPARE(OpenFolderInShell((dir.path() + QStringLiteral("\\\\/")).toStdWString()), 0u);
        QCOMPARE(OpenFolderInShell(file.toStdWString()), 3u);
        QCOMPARE(OpenFolderInShell(L""), 87u);
        QCOMPARE(OpenFolderInShell(L"   "), 3u);
        // The root keeps its one separator.
        QCOMPARE(OpenFolderInShell(L"/"), 0u);
        // Only the two successful calls reach the opener; failed checks open nothing.
        QCOMPARE(opener->folders, QStringList({dir.path(), QStringLiteral("/")}));
        // Restores the earlier opener so later tests see it again.
        tarvell::mfc::SetShellOpener(previous);
    }

    void onlyWebAddressesGoToTheBrowser()
    {
        QVERIFY(tarvell::mfc::IsWebAddress(QStringLiteral("https://www.youtube.com/watch?v=x")));
        QVERIFY(tarvell::mfc::IsWebAddress(QStringLiteral("http://example.com")));
        QVERIFY(!tarvell::mfc::IsWebAddress(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!tarvell::mfc::IsWebAddress(QStringLiteral("javascript:alert(1)")));
        QVERIFY(!tarvell::mfc::IsWebAddress(QStringLiteral("/usr/bin/xterm")));
        QVERIFY(!tarvell::mfc::IsWebAddress(QStringLiteral("http://")));
    }

    void pictureIsScaledIntoItsAreaKeepingItsShape()
    {
        CGdiPicBoxForFileCtrl box;
        box.resize(160, 120);
        // 480x360 fits 160x120 exactly. 640x360 is limited by its width, giving 160x90.
        QCOMPARE(box.FitImage(Picture(480, 360)), 0u);
        QCOMPARE(box.GetImage().size(), QSize(160, 120));
        QCOMPARE(box.FitImage(Picture(640, 360)), 0u);
        QCOMPARE(box.GetImage().size(), QSize(160, 90));
        QCOMPARE(box.FitImage(Picture(160, 120)), 0u);
        QCOMPARE(box.GetImage().size(), QSize(160, 120));
        // A null image is refused with 87 and the previous picture stays.
        QCOMPARE(box.FitImage(QImage()), 87u);
        QCOMPARE(box.GetImage().size(), QSize(160, 120));
        QCOMPARE(box.LoadDefaultImage(), 0u);
        QVERIFY(box.IsDefaultImage());
    }

    void pictureFilesAreCheckedBeforeDecoding()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CGdiPicBoxForFileCtrl box;
        box.resize(160, 120);
        // An empty path gives 87. A folder and a missing file both give 2, and content that is not
        // an image gives 87.
        QCOMPARE(box.LoadImageFile(QString()), 87u);
        QCOMPARE(box.LoadImageFile(dir.path()), 2u);
        QCOMPARE(box.LoadImageFile(dir.filePath(QStringLiteral("missing.png"))), 2u);
        const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
        QFile g(garbage);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("not a picture at all");
        g.close();
        QCOMPARE(box.LoadImageFile(garbage), 87u);
        const QString good = dir.filePath(QStringLiteral("good.png"));
        QVERIFY(Picture(320, 240).save(good));
        QCOMPARE(box.LoadImageFile(good), 0u);
        // A 320x240 file is decoded and then scaled to fill the 160x120 area.
        QCOMPARE(box.GetImage().size(), QSize(160, 120));
    }

    void aHugePictureIsRefusedNotAllocated()
    {
        // A PNG header announcing 30000 x 30000 pixels: 3.6 GB once decoded.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage small(1, 1, QImage::Format_RGB32);
        small.fill(Qt::red);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            small.save(&buffer, "PNG");
        }
        // IHDR width and height sit at bytes 16..23.
        const unsigned char size[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
        png.replace(16, 8, reinterpret_cast<const char*>(size), 8);
        // The IHDR CRC covers its type and data, 17 bytes from offset 12. It is rewritten
        // big-endian at offsets 29 to 32, so the file passes its chunk checksum and only the
        // announced size can cause the refusal.
        const quint32 crc = Crc32(png.mid(12, 17));
        const char crcBytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                                  static_cast<char>(crc >> 8), static_cast<char>(crc)};
        png.replace(29, 4, crcBytes, 4);
        const QString path = dir.filePath(QStringLiteral("huge.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(png);
        f.close();
        QImage image;
        // The decoder must refuse with 87 and leave the image null.
        QCOMPARE(CGdiPicBoxForFileCtrl::DecodeImageFile(path, image), 87u);
        QVERIFY(image.isNull());
    }

    void hintsShowDescriptionsOnlyForTheirButtons()
    {
        QWidget window;
        QPushButton download(&window);
        QPushButton other(&window);
        CCustomToolTipCtrl tips;
        tips.AddTool(&download, 1004, QStringLiteral("Start/Stop operation"));
        tips.AddTool(&other, 1007, QStringLiteral("Settings"));
        // Tips stay empty until Activate.
        QVERIFY(tips.GetToolTipText(1004).isEmpty()); // not active yet
        tips.Activate(true);
        // The described button's tip starts with an inline PNG image and names its key.
        QVERIFY(tips.GetToolTipText(1004).contains(QStringLiteral("'F5'")));
        QVERIFY(tips.GetToolTipText(1004).startsWith(QStringLiteral("<img src=\"data:image/png;base64,")));
        // A button without a description gets a plain tip of its title, with no image.
        QCOMPARE(tips.GetDescription(1007), QString());
        QVERIFY(tips.GetToolTipText(1007).contains(QStringLiteral("Settings")));
        QVERIFY(!tips.GetToolTipText(1007).contains(QStringLiteral("<img")));
    }
};

CLIPVANE_QT_TEST(ControlsTest);

#include "controls_test.moc"
