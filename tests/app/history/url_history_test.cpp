/*
 * Tests CUrlHistory, a list of at most 256 URLs kept newest first and stored one per line. Load
 * replaces the list with the file's trimmed lines, dropping blank, repeated and overlong ones;
 * Save writes the list back and leaves the old file untouched when it fails; IsChanged tells
 * whether the list holds something the file lacks. GetCount and GetItem are also called from
 * another thread while the list changes. Each test uses its own file in the shared folder m_dir
 * through Write and Read.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <deque>
#include <thread>

#include "app/history/url_history.h"
#include "tests/app/support/log_capture.h"
#include "tests/app/support/qt_test_main.h"
#include "tests/support/write_limit.h"

using apputil::CUrlHistory;

namespace {

// Copies the list in index order, skipping any index GetItem refuses.
QStringList Entries(const CUrlHistory& history)
{
    QStringList list;
    for (int i = 0; i < history.GetCount(); ++i) {
        std::wstring url;
        if (history.GetItem(i, url))
            list << QString::fromStdWString(url);
    }
    return list;
}

// Builds count CR LF lines of prefix plus index; NumberedList gives the first count such URLs as
// strings.
QByteArray Numbered(int count, const char* prefix = "http://h.test/")
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += prefix + QByteArray::number(i) + "\r\n";
    return bytes;
}

QStringList NumberedList(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("http://h.test/") + QString::number(i);
    return list;
}

} // namespace

class UrlHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("CR LF") << QByteArray("http://a\r\nhttp://b\r\n") << QStringList{"http://a", "http://b"};
        QTest::newRow("bare LF") << QByteArray("http://a\nhttp://b\n") << QStringList{"http://a", "http://b"};
        QTest::newRow("last line unended") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("blank lines and spaces") << QByteArray("  \r\n a \r\n\t\r\n\r\nb") << QStringList{"a", "b"};
        QTest::newRow("repeats keep the first") << QByteArray("a\nb\na\nc\nb\n") << QStringList{"a", "b", "c"};
        QTest::newRow("letter case differs") << QByteArray("A\na\n") << QStringList{"A", "a"};
        QTest::newRow("one byte per character") << QByteArray("caf\xe9\xff\n") << QStringList{QString::fromLatin1("caf\xe9\xff")};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // Only the first 256 distinct lines are kept, so 300 lines give entries 0 to 255.
        QTest::newRow("300 lines") << Numbered(300) << NumberedList(256);
        // The leading copy of entry 0 is dropped as a repeat and uses no slot, so the result is
        // still 0 to 255.
        QTest::newRow("repeats do not count") << QByteArray("http://h.test/0\r\n") + Numbered(300)
                                              << NumberedList(256);
        // 1023 bytes are kept and 1024 skipped, so the length limit lies between them; the
        // following line still loads.
        QTest::newRow("longest line kept") << QByteArray(1023, 'x') + "\r\nb\n"
                                           << QStringList{QString(1023, 'x'), "b"};
        QTest::newRow("over-long line skipped") << "a\n" + QByteArray(1024, 'x') + "\nb\n" << QStringList{"a", "b"};
        // A 3 MiB line is skipped whole and reading resumes at the next line.
        QTest::newRow("huge line skipped") << "a\r\n" + QByteArray(3 * 1024 * 1024, 'y') + "\r\nb\r\nc"
                                           << QStringList{"a", "b", "c"};
        QTest::newRow("over-long last line") << "a\n" + QByteArray(5000, 'z') << QStringList{"a"};
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        const QString path = m_dir.filePath(QStringLiteral("load.txt"));
        Write(path, file);
        CUrlHistory history;
        // The stale entry must be gone afterwards, which shows Load replaces the list rather than
        // adding to it.
        history.Add(L"stale");
        QCOMPARE(history.Load(path.toStdWString()), 0u);
        QCOMPARE(Entries(history), expected);
    }

    void aMissingOrUnreadableFileGivesAnEmptyHistory()
    {
        CUrlHistory history;
        history.Add(L"stale");
        // A missing file gives code 2 and an empty list; a folder gives some nonzero code and also
        // empties it.
        QCOMPARE(history.Load(m_dir.filePath(QStringLiteral("missing.txt")).toStdWString()), 2u);
        QCOMPARE(history.GetCount(), 0);
        history.Add(L"stale");
        QVERIFY(history.Load(m_dir.path().toStdWString()) != 0); // a folder
        QCOMPARE(history.GetCount(), 0);
    }

    void savesByteExact()
    {
        CUrlHistory history;
        history.Add(L"http://old.test/");
        history.Add(L"http://caf\u00e9.test/\u00ff");
        history.Add(L"http://\u4e2d.test/\U0001F600");
        history.Add(L"http://a.test/one\r\ntwo");
        const QString path = m_dir.filePath(QStringLiteral("save.txt"));
        QCOMPARE(history.Save(path.toStdWString()), 0u);
        // Saved newest first with CR LF endings; a CR LF inside a URL becomes %0D%0A so it stays
        // one line, characters up to U+00FF are single bytes and wider ones are percent-encoded.
        QCOMPARE(Read(path), QByteArray("http://a.test/one%0D%0Atwo\r\n"
                                        "http://%E4%B8%AD.test/%F0%9F%98%80\r\n"
                                        "http://caf\xe9.test/\xff\r\n"
                                        "http://old.test/\r\n"));
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the owner may read or write the saved file.
        QCOMPARE(st.st_mode & 0777, 0600u);

        // Every entry comes back, the wide ones in their encoded form.
        CUrlHistory loaded;
        QCOMPARE(loaded.Load(path.toStdWString()), 0u);
        QCOMPARE(Entries(loaded), (QStringList{"http://a.test/one%0D%0Atwo", "http://%E4%B8%AD.test/%F0%9F%98%80",
                                               QString::fromLatin1("http://caf\xe9.test/\xff"), "http://old.test/"}));
    }

    void anEmptyHistoryWritesAnEmptyFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("empty.txt"));
        Write(path, "old\r\n");
        CUrlHistory history;
        QCOMPARE(history.Save(path.toStdWString()), 0u);
        QCOMPARE(Read(path), QByteArray());
    }

    void aFailedSaveKeepsTheOldFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("kept.txt"));
        Write(path, "http://kept\r\n");
        CUrlHistory history;
        for (int i = 0; i < 50; ++i)
            history.Add(L"http://new.test/" + std::to_wstring(i));
        clipvane::qttest::CLogCapture log;
        {
            // While the limit is in scope Save must fail; afterwards the file keeps its old bytes,
            // no other file starting with kept.txt is left, and exactly one warning is logged.
            clipvane::test::CWriteLimit limit(64);
            QVERIFY(limit.IsActive());
            QVERIFY(history.Save(path.toStdWString(), log.Logger()) != 0);
        }
        QCOMPARE(Read(path), QByteArray("http://kept\r\n"));
        QCOMPARE(QDir(m_dir.path()).entryList({"kept.txt*"}, QDir::Files), QStringList{"kept.txt"});
        QCOMPARE(log.Count(tarvell::logger::LogLevelWarning), 1);
        // Unsaved, the list still differs from the file.
        QVERIFY(history.IsChanged());
    }

    // Changed means: the list holds something the file (as last loaded or
    // saved) does not.
    void changedSinceLastLoadOrSave()
    {
        const QString path = m_dir.filePath(QStringLiteral("changed.txt"));
        Write(path, "http://a\r\nhttp://b\r\n");
        CUrlHistory history;
        QVERIFY(!history.IsChanged());
        history.Load(path.toStdWString());
        QVERIFY(!history.IsChanged());
        // Re-adding the newest entry keeps the order, so nothing changes; moving b to the front
        // does.
        history.Add(L"http://a"); // already the newest
        QVERIFY(!history.IsChanged());
        history.Add(L"http://b");
        QVERIFY(history.IsChanged());
        QCOMPARE(history.Save(path.toStdWString()), 0u);
        QVERIFY(!history.IsChanged());
        history.Clear();
        QVERIFY(history.IsChanged());
        history.Load(path.toStdWString());
        QVERIFY(!history.IsChanged());
        // Loading a missing file empties the list and clears the flag, since an empty list holds
        // nothing the file lacks.
        history.Load(m_dir.filePath(QStringLiteral("missing.txt")).toStdWString());
        QVERIFY(!history.IsChanged());
    }

    void addMovesToTheFrontAndKeepsTheNewest256()
    {
        CUrlHistory history;
        // Add returns -1 for an empty URL and otherwise 0, the front index; matching is
        // case-sensitive and a repeat moves to the front.
        QCOMPARE(history.Add(L""), -1);
        QCOMPARE(history.Add(L"a"), 0);
        QCOMPARE(history.Add(L"b"), 0);
        QCOMPARE(history.Add(L"A"), 0);
        QCOMPARE(history.Add(L"a"), 0);
        QCOMPARE(Entries(history), (QStringList{"a", "A", "b"}));

        std::wstring url = L"kept";
        // An index out of range returns false and leaves url as it was.
        QVERIFY(!history.GetItem(-1, url));
        QVERIFY(!history.GetItem(3, url));
        QCOMPARE(QString::fromStdWString(url), QStringLiteral("kept"));

        CUrlHistory full;
        // The 257th Add pushes out the oldest, so index 0 is entry 256 and index 255 is entry 1.
        for (int i = 0; i < 257; ++i)
            QCOMPARE(full.Add(L"http://h.test/" + std::to_wstring(i)), 0);
        QCOMPARE(full.GetCount(), 256);
        QVERIFY(full.GetItem(0, url));
        QCOMPARE(QString::fromStdWString(url), QStringLiteral("http://h.test/256"));
        QVERIFY(full.GetItem(255, url));
        QCOMPARE(QString::fromStdWString(url), QStringLiteral("http://h.test/1"));
        full.Clear();
        QCOMPARE(full.GetCount(), 0);
    }

    void readersOnOtherThreadsWhileTheListChanges()
    {
        // The list is changed on one thread while another reads it; the
        // reader must only ever see whole entries and a list within bounds.
        const QString path = m_dir.filePath(QStringLiteral("busy.txt"));
        Write(path, Numbered(300));
        CUrlHistory history;
        std::atomic<bool> done{false};
        std::atomic<int> bad{0};
        std::atomic<int> rounds{0};
        // The reader tolerates a GetItem that fails because the list shrank between its two calls
        // or count was 0; only an entry it does get must be whole.
        std::thread reader([&] {
            while (!done.load()) {
                const int count = history.GetCount();
                if (count < 0 || count > 256)
                    bad.fetch_add(1);
                std::wstring url;
                if (history.GetItem(count - 1, url) && url.rfind(L"http://h.test/", 0) != 0)
                    bad.fetch_add(1);
                rounds.fetch_add(1);
            }
        });
        for (int i = 0; i < 20; ++i) {
            history.Load(path.toStdWString());
            for (int k = 0; k < 50; ++k)
                history.Add(L"http://h.test/x" + std::to_wstring(k));
        }
        // The reader must have run at least once, or the check of bad would prove nothing.
        QTRY_VERIFY(rounds.load() > 0);
        done.store(true);
        reader.join();
        QCOMPARE(bad.load(), 0);
    }

private:
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // An unreadable file yields a marker instead of empty bytes, so it cannot pass as an empty
        // file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

CLIPVANE_QT_TEST(UrlHistoryTest);

#include "url_history_test.moc"
