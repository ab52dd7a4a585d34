/*
 * Tests the file-name helpers: the reserved characters, turning a title into a safe path, cutting
 * long titles, appending suffixes, and the folder checks. MakeSafeFilePath receives titles with
 * reserved characters, control characters, surrounding spaces and device names. It must return the
 * folder, a slash and a cleaned name, or a time-stamped default name when nothing usable remains.
 * Name lengths are measured in UTF-8 bytes against 255. An overlong folder or extension must be
 * refused and leave the output untouched. productDataFolder depends on XDG_DATA_HOME being set in
 * the test environment.
 */
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "app/util/file_name_utils.h"
#include "tests/app/support/qt_test_main.h"

using namespace apputil;

namespace {

QString Q(const std::wstring& s)
{
    return QString::fromStdWString(s);
}

// The default name of an untitled video: "video" and a time stamp.
const QRegularExpression kDefaultName(QStringLiteral("^video_\\d{4}_\\d{1,2}_\\d{1,2}_\\d{1,2}-\\d{1,2}-\\d{1,2}$"));

} // namespace

class FileNameUtilsTest : public QObject {
    Q_OBJECT
private slots:
    void reservedCharacters()
    {
        const std::wstring all = L"<>:\"/\\|?*";
        // Indexes 0 to 8 give the nine characters in order; any index outside that range gives
        // NUL.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(GetReservedFileNameChar(i), all[static_cast<std::size_t>(i)]);
        QCOMPARE(GetReservedFileNameChar(-1), L'\0');
        QCOMPARE(GetReservedFileNameChar(9), L'\0');
    }

    // A replacement is itself cleaned: "?" and a text containing a control character both fall
    // back to "_", an empty replacement drops the character, and a longer one is used whole.
    // Device names are recognised in any case, even after trimming and replacing. COM0 and
    // "console" are not treated as devices.
    void makeSafeFilePath_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name"); // expected file name; "*" for the default name
        QTest::newRow("slash and colon") << "Weekly News: Episode 1/2" << "_" << "mp4" << "Weekly News_ Episode 1_2.mp4";
        QTest::newRow("hyphen") << "a/b" << "-" << "mp4" << "a-b.mp4";
        QTest::newRow("reserved replacement") << "a/b" << "?" << "mp4" << "a_b.mp4";
        QTest::newRow("replacement with control") << "a/b" << "x\ny" << "mp4" << "a_b.mp4";
        QTest::newRow("empty replacement") << "a<b>c" << "" << "mp4" << "abc.mp4";
        QTest::newRow("long replacement") << "a|b" << "--" << "mp4" << "a--b.mp4";
        QTest::newRow("every reserved") << "<>:\"/\\|?*" << "_" << "mp4" << "_________.mp4";
        // Tab, DEL and 0x01 each count as control characters and become "_".
        QTest::newRow("controls") << QString::fromUtf8("a\tb\x7f" "c\x01") << "_" << "mp4" << "a_b_c_.mp4";
        QTest::newRow("spaces trimmed") << "  clip  " << "_" << "mp4" << "clip.mp4";
        QTest::newRow("dots of extension") << "clip" << "_" << "..mp4" << "clip.mp4";
        QTest::newRow("no extension") << "clip" << "_" << "" << "clip";
        QTest::newRow("device name") << "con" << "_" << "mp4" << "*";
        QTest::newRow("device name COM7") << "COM7" << "_" << "mp4" << "*";
        QTest::newRow("device after trimming") << "  NUL " << "_" << "mp4" << "*";
        QTest::newRow("device after replacing") << "LPT1?" << "" << "mp4" << "*";
        QTest::newRow("longer than a device") << "console" << "_" << "mp4" << "console.mp4";
        QTest::newRow("COM0 is no device") << "COM0" << "_" << "mp4" << "COM0.mp4";
        QTest::newRow("empty") << "" << "_" << "mp4" << "*";
        QTest::newRow("only spaces") << "   " << "_" << "mp4" << "*";
        QTest::newRow("only dropped") << "::" << "" << "mp4" << "*";
        QTest::newRow("unicode kept") << QString::fromUtf8("Caf\xc3\xa9 \xe4\xb8\xad") << "_" << "webm"
                                      << QString::fromUtf8("Caf\xc3\xa9 \xe4\xb8\xad.webm");
    }

    void makeSafeFilePath()
    {
        QFETCH(QString, title);
        QFETCH(QString, replacement);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        // The value "untouched" would fail the prefix check below, so the call must really write
        // the path.
        std::wstring path = L"untouched";
        QVERIFY(MakeSafeFilePath(L"/videos", title.toStdWString(), extension.toStdWString(),
                                 replacement.toStdWString(), path));
        QVERIFY2(Q(path).startsWith(QStringLiteral("/videos/")), qPrintable(Q(path)));
        // mid(8) skips the eight characters of "/videos/". In default-name rows, ".mp4" is chopped
        // off before the time stamp is matched.
        const QString file = Q(path).mid(8);
        if (name == QLatin1String("*")) {
            QVERIFY2(file.endsWith(QLatin1String(".mp4")), qPrintable(file));
            QVERIFY2(kDefaultName.match(file.chopped(4)).hasMatch(), qPrintable(file));
        } else {
            QCOMPARE(file, name);
        }
    }

    // Units of one to four UTF-8 bytes, so the cut must land between characters of every width.
    void longTitlesAreCutBetweenCharacters_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("one byte") << "a";
        QTest::newRow("two bytes") << QString::fromUtf8("\xc3\xa9");
        QTest::newRow("three bytes") << QString::fromUtf8("\xe4\xb8\xad");
        QTest::newRow("four bytes") << QString::fromUtf8("\xf0\x9f\x98\x80");
    }

    void longTitlesAreCutBetweenCharacters()
    {
        QFETCH(QString, unit);
        // An "x" plus 300 units is at least 301 bytes, always past the limit.
        const QString title = QStringLiteral("x") + unit.repeated(300);
        std::wstring path;
        QVERIFY(MakeSafeFilePath(L"/v", title.toStdWString(), L"mp4", L"_", path));
        // mid(3) skips "/v/".
        const QByteArray name = Q(path).mid(3).toUtf8();
        // The name leaves room for "_999999" within 255 bytes.
        QVERIFY2(name.size() + 7 <= 255, qPrintable(QString::number(name.size())));
        // The name must be as long as allowed: one more unit would cross the limit. For a
        // three-byte unit this means the name is at least 246 bytes and at most 248.
        QVERIFY(name.size() + 7 > 255 - unit.toUtf8().size());
        QVERIFY(name.endsWith(".mp4"));
        // Decoding and re-encoding gives back the same bytes only if no multi-byte sequence was
        // split; a split one would be replaced on decoding.
        QCOMPARE(QString::fromUtf8(name).toUtf8(), name); // no character was split
        std::wstring suffixed = path;
        // Appending the seven-byte suffix must succeed, proving the room left is real.
        QVERIFY(AppendToFileName(suffixed, L"_999999"));
    }

    void aPathThatCannotFitIsRefused()
    {
        std::wstring path = L"untouched";
        // A 4091-character folder makes the whole path too long, and a 250-character extension
        // makes the name too long. A failed call must not touch the output.
        QVERIFY(!MakeSafeFilePath(L"/" + std::wstring(4090, L'd'), L"clip", L"mp4", L"_", path));
        QVERIFY(!MakeSafeFilePath(L"/v", L"clip", std::wstring(250, L'e'), L"_", path));
        QCOMPARE(Q(path), QStringLiteral("untouched"));
    }

    void defaultTitleStamp()
    {
        std::tm t {};
        // tm_year counts from 1900 and tm_mon from zero, so month 2 prints as 3. No part is
        // zero-padded.
        t.tm_year = 2024 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 7;
        t.tm_min = 8;
        t.tm_sec = 9;
        QCOMPARE(Q(MakeDefaultFileTitle(t)), QStringLiteral("video_2024_3_5_7-8-9"));
        t.tm_mon = 11;
        t.tm_mday = 31;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 58;
        QCOMPARE(Q(MakeDefaultFileTitle(t)), QStringLiteral("video_2024_12_31_23-59-58"));
    }

    // The suffix goes before the last dot of the file name; a dot in a folder name does not count.
    // Every refused row leaves the path as it was. An empty path or a trailing slash has no name
    // to extend. 250 characters plus ".mp4" make 254 bytes, and "_1" would make 256, past 255.
    void appendToFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before extension") << "/v/clip.mp4" << "_1" << true << "/v/clip_1.mp4";
        QTest::newRow("no extension") << "/v/clip" << "_1" << true << "/v/clip_1";
        QTest::newRow("dot in folder") << "/v.d/clip" << "_2" << true << "/v.d/clip_2";
        QTest::newRow("last dot counts") << "/v/a.b.mp4" << "_3" << true << "/v/a.b_3.mp4";
        QTest::newRow("relative") << "clip.mp4" << "_1" << true << "clip_1.mp4";
        QTest::newRow("empty suffix") << "/v/clip.mp4" << "" << true << "/v/clip.mp4";
        QTest::newRow("empty path") << "" << "_1" << false << "";
        QTest::newRow("folder only") << "/v/" << "_1" << false << "/v/";
        QTest::newRow("name too long") << "/v/" + QString(250, 'n') + ".mp4" << "_1" << false
                                       << "/v/" + QString(250, 'n') + ".mp4";
        QTest::newRow("path too long") << "/" + QString(4092, 'd') + "/c" << "_12" << false
                                       << "/" + QString(4092, 'd') + "/c";
    }

    void appendToFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(bool, result);
        QFETCH(QString, expected);
        std::wstring p = path.toStdWString();
        QCOMPARE(AppendToFileName(p, suffix.toStdWString()), result);
        QCOMPARE(Q(p), expected);
    }

    void directoryExists()
    {
        // The plain file shows that an existing path which is not a folder still gives false.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(DirectoryExists(dir.path().toStdWString()));
        QVERIFY(!DirectoryExists(dir.filePath(QStringLiteral("f")).toStdWString()));
        QVERIFY(!DirectoryExists(dir.filePath(QStringLiteral("missing")).toStdWString()));
        QVERIFY(!DirectoryExists(L""));
    }

    // The result must be the product folder under XDG_DATA_HOME, and it must exist afterwards.
    void productDataFolder()
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY(!dataHome.isEmpty());
        std::wstring path;
        GetProductAppDataDir(path);
        QCOMPARE(Q(path), dataHome + QStringLiteral("/TARVELL/Clipvane"));
        QVERIFY(DirectoryExists(path));

        path = L"x";
        // The overload called with 12345 must clear the path and create no folder beside the
        // product folder.
        GetProductAppDataDir(12345, path);
        QVERIFY(path.empty());
        QCOMPARE(QDir(dataHome + QStringLiteral("/TARVELL")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Clipvane")});
    }
};

CLIPVANE_QT_TEST(FileNameUtilsTest);

#include "file_name_utils_test.moc"
