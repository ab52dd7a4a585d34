/*
 * Checks that CQtClipboardInstaller links the core calls GetClipboardText and SetClipboardText to
 * the Qt clipboard for as long as it lives. Non-ASCII text passes through in both directions, and
 * text is cut at its first NUL. A picture instead of text, a call after the installer is gone, and
 * a call from another thread each return a non-zero code and leave the caller's string unchanged.
 * The codes are compared as plain numbers.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <thread>

#include "app/util/qt_clipboard.h"
#include "core/util/sys_utils.h"
#include "tests/app/support/qt_test_main.h"

using tarvell::util::GetClipboardText;
using tarvell::util::SetClipboardText;

class QtClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void textReachesCoreCallersWhileInstalled()
    {
        std::wstring text = L"before";
        {
            apputil::CQtClipboardInstaller installed;
            QGuiApplication::clipboard()->setText(QString::fromUtf8("https://example.test/watch?v=\xc3\xa9"));
            QCOMPARE(GetClipboardText(text), 0u);
            QCOMPARE(QString::fromStdWString(text), QString::fromUtf8("https://example.test/watch?v=\xc3\xa9"));

            QCOMPARE(SetClipboardText(L"set by core"), 0u);
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("set by core"));

            // QChar(0) is embedded in the Qt text, and only the part before it reaches the core
            // caller.
            QGuiApplication::clipboard()->setText(QStringLiteral("cut") + QChar(0) + QStringLiteral("here"));
            QCOMPARE(GetClipboardText(text), 0u);
            QCOMPARE(QString::fromStdWString(text), QStringLiteral("cut"));
        }
        text = L"kept";
        QCOMPARE(GetClipboardText(text), 1805u); // uninstalled: no provider
        QCOMPARE(QString::fromStdWString(text), QStringLiteral("kept"));
    }

    void aPictureIsNoText()
    {
        apputil::CQtClipboardInstaller installed;
        // With only an image on the clipboard, there is no text to return, so the string keeps
        // "kept".
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
        std::wstring text = L"kept";
        QCOMPARE(GetClipboardText(text), 1805u);
        QCOMPARE(QString::fromStdWString(text), QStringLiteral("kept"));
    }

    void otherThreadsAreRefusedWithoutWaiting()
    {
        apputil::CQtClipboardInstaller installed;
        QGuiApplication::clipboard()->setText(QStringLiteral("x"));
        std::uint32_t got = 0;
        std::uint32_t set = 0;
        std::wstring text = L"kept";
        // Both calls run on a worker thread and must each return 5. The string must keep "kept"
        // and the clipboard must keep "x". join returning shows that both calls came back.
        std::thread worker([&] {
            got = GetClipboardText(text);
            set = SetClipboardText(L"y");
        });
        worker.join();
        QCOMPARE(got, 5u);
        QCOMPARE(set, 5u);
        QCOMPARE(QString::fromStdWString(text), QStringLiteral("kept"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x"));
    }
};

CLIPVANE_QT_TEST(QtClipboardTest);

#include "qt_clipboard_test.moc"
