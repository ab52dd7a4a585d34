// The program's icon and desktop entry where the desktop looks for them,
// beside the executable (in the build tree's bin/ and in an installed
// prefix's, see install_test.sh), and the same pictures inside the program.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTest>

#include "app/resources/app_icon.h"
#include "tests/app/support/qt_test_main.h"

namespace {

QString Share() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../share"); }

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DesktopFilesTest : public QObject {
    Q_OBJECT
private slots:
    void theDesktopFindsTheIconAndTheEntry()
    {
        const QString icons = Share() + QStringLiteral("/icons/hicolor/");
        QVERIFY(ReadAll(icons + QStringLiteral("scalable/apps/clipvane.svg")).contains("<svg"));
        const QList<int> sizes = apputil::GetAppIconSizes();
        QCOMPARE(sizes, (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));
        for (const int size : sizes) {
            const QString png = QStringLiteral("%1x%1/apps/clipvane.png").arg(size);
            const QImage image(icons + png);
            QVERIFY2(!image.isNull(), qPrintable(png));
            QCOMPARE(image.size(), QSize(size, size));
            // The program's windows show the same pictures.
            QCOMPARE(ReadAll(QStringLiteral(":/icons/hicolor/") + png), ReadAll(icons + png));
        }
        const QByteArray entry = ReadAll(Share() + QStringLiteral("/applications/clipvane.desktop"));
        for (const char* line : {"Exec=clipvane\n", "Icon=clipvane\n", "Type=Application\n"})
            QVERIFY2(entry.contains(line), line);
    }
};

CLIPVANE_QT_TEST(DesktopFilesTest);

#include "desktop_files_test.moc"
