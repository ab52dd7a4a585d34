/*
 * Checks how the outcome sounds are found and played, where the default output folder lies, and
 * how the URL history file is opened. init swaps a recording CFakeSoundPlayer in through
 * SetSoundPlayer and cleanup restores the previous one, so PlayAppSound and StopAppSound reach the
 * fake. The CCanberraSoundPlayer tests instead hand the player a CRecordingBackend whose shared
 * TLog records each backend call and its thread, and can hold Open to show callers never wait on
 * it. FileOpener catches file URLs so opening the history file launches nothing.
 */
#include <QDesktopServices>
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/history/canberra_sound_player.h"
#include "app/history/output_folder.h"
#include "app/history/sound_player.h"
#include "tests/app/support/qt_test_main.h"

using namespace apputil;

namespace {

// Records what would be played.
class CFakeSoundPlayer : public CSoundPlayer {
public:
    void Play(const std::string& file) override
    {
        // Each call is recorded under m_lock, so concurrent Play and Stop calls cannot corrupt
        // played or stops.
        std::lock_guard<std::mutex> lock(m_lock);
        played.push_back(QString::fromStdString(file));
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++stops;
    }

    QStringList played;
    int stops = 0;

private:
    std::mutex m_lock;
};

// Stands in for the sound library: records each call and its thread; Open
// may be held until the test lets it go, as a hung sound server holds it.
class CRecordingBackend : public CSoundBackend {
public:
    // Shared by the test and the backend, which runs on the player's thread; fields both sides
    // touch are changed under lock, and changed is notified after each change so every waiter
    // rechecks its condition.
    struct TLog {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> calls;
        std::set<std::thread::id> threads;
        // openResult is what Open returns, holdOpen keeps Open blocked until cleared, and
        // openEntered tells the test Open has been reached.
        bool openResult = true;
        bool holdOpen = false;
        bool openEntered = false;

        void WaitForCalls(std::size_t count)
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return calls.size() >= count; });
        }
        std::vector<std::string> Calls()
        {
            std::lock_guard<std::mutex> guard(lock);
            return calls;
        }
    };

    explicit CRecordingBackend(std::shared_ptr<TLog> log) : m_log(std::move(log)) {}

    // Entry is marked and notified before the wait, so the test learns the player thread is inside
    // Open while holdOpen keeps it there like a hung connection; "open" is logged only once
    // released.
    bool Open() override
    {
        std::unique_lock<std::mutex> guard(m_log->lock);
        m_log->openEntered = true;
        m_log->changed.notify_all();
        m_log->changed.wait(guard, [&] { return !m_log->holdOpen; });
        Record(guard, "open");
        return m_log->openResult;
    }
    void Play(const std::string& file) override { Record("play " + file); }
    void Cancel() override { Record("cancel"); }
    void Close() override { Record("close"); }

private:
    void Record(const std::string& call)
    {
        std::unique_lock<std::mutex> guard(m_log->lock);
        Record(guard, call);
    }
    void Record(std::unique_lock<std::mutex>&, const std::string& call)
    {
        m_log->calls.push_back(call);
        m_log->threads.insert(std::this_thread::get_id());
        m_log->changed.notify_all();
    }

    std::shared_ptr<TLog> m_log;
};

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// Takes the place of the desktop's file opener.
class FileOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class SoundsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_fake = std::make_shared<CFakeSoundPlayer>();
        // SetSoundPlayer returns the player it replaces, kept so cleanup can put it back.
        m_previous = SetSoundPlayer(m_fake);
    }
    void cleanup() { SetSoundPlayer(m_previous); }

    // true asks for complete.wav and false for error.wav; a copy in the Sounds subfolder wins over
    // one directly in the folder, as the second QCOMPARE shows once both exist.
    void soundsAreFoundInSoundsThenBesideTheProgram()
    {
        QTemporaryDir dir;
        const std::wstring folder = dir.path().toStdWString();
        QVERIFY(FindAppSound(true, folder).empty());

        Touch(dir.filePath("complete.wav"));
        QCOMPARE(QString::fromStdWString(FindAppSound(true, folder)), dir.filePath("complete.wav"));
        Touch(dir.filePath("Sounds/complete.wav"));
        QCOMPARE(QString::fromStdWString(FindAppSound(true, folder)), dir.filePath("Sounds/complete.wav"));
        QVERIFY(FindAppSound(false, folder).empty());
        QVERIFY(QDir().mkpath(dir.filePath("Sounds/error.wav"))); // a folder is no sound
        QVERIFY(FindAppSound(false, folder).empty());
    }

    void playsTheSoundOfTheOutcome()
    {
        QTemporaryDir dir;
        Touch(dir.filePath("Sounds/complete.wav"));
        Touch(dir.filePath("error.wav"));
        // complete.wav resolves to the Sounds copy and error.wav to the folder itself;
        // StopAppSound must reach Stop exactly once.
        PlayAppSound(true, dir.path().toStdWString());
        PlayAppSound(false, dir.path().toStdWString());
        QCOMPARE(m_fake->played, (QStringList{dir.filePath("Sounds/complete.wav"), dir.filePath("error.wav")}));
        StopAppSound();
        QCOMPARE(m_fake->stops, 1);
    }

    void noFileNoSound()
    {
        QTemporaryDir dir;
        PlayAppSound(true, dir.path().toStdWString());
        PlayAppSound(false, dir.path().toStdWString());
        QVERIFY(m_fake->played.isEmpty());
    }

    void theShippedSoundsAreShortPcmWaves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("complete") << "complete.wav";
        QTest::newRow("error") << "error.wav";
    }

    void theShippedSoundsAreShortPcmWaves()
    {
        QFETCH(QString, name);
        // The build copies them where the program looks for them.
        const QString program = QStringLiteral(CLIPVANE_APP_DIR);
        QCOMPARE(QString::fromStdWString(FindAppSound(name == "complete.wav", program.toStdWString())),
                 program + "/Sounds/" + name);
        QFile file(program + "/Sounds/" + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        QVERIFY(wav.size() > 44);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        // Offset 20 holds the format code and offset 28 the byte rate, little-endian fields of the
        // fmt chunk that follows "WAVEfmt ".
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1)); // PCM
        const quint32 byteRate = qFromLittleEndian<quint32>(wav.constData() + 28);
        QVERIFY(byteRate > 0);
        // The byte rate is bytes per second, so the size bounds the length: at 88200 bytes per
        // second the file must stay under 176400 bytes.
        QVERIFY(static_cast<quint32>(wav.size()) < 2 * byteRate); // under two seconds
    }

    void theDesktopPlayerPlaysOrQuietlyDoesNothing()
    {
        // Without a sound server (as on a build machine) this must neither
        // fail nor wait nor print; with one, the tone plays.
        QTemporaryFile errors;
        QVERIFY(errors.open());
        // Buffered text is flushed first so it is not caught; dup keeps the real stderr and dup2
        // points descriptor 2 at the temporary file, capturing anything the library prints until
        // it is restored.
        fflush(stderr);
        const int saved = dup(2);
        QVERIFY(saved >= 0);
        dup2(errors.handle(), 2);
        {
            CCanberraSoundPlayer player;
            const QString file = QStringLiteral(CLIPVANE_APP_DIR) + "/Sounds/complete.wav";
            player.Play(file.toStdString());
            player.Play(file.toStdString());
            player.Stop();
            player.Play("/no/such/file.wav");
        }
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        // Silence is required only when HasSoundOutput reports no output; with output, the test
        // only requires the calls to return.
        if (!CCanberraSoundPlayer::HasSoundOutput())
            QCOMPARE(errors.readAll(), QByteArray());
    }

    // The sound library is only called on the player's own thread, in the
    // order asked; a connection that hangs holds no caller.
    void theSoundLibraryIsCalledOffTheCallersThread()
    {
        auto log = std::make_shared<CRecordingBackend::TLog>();
        log->holdOpen = true;
        {
            CCanberraSoundPlayer player(std::make_unique<CRecordingBackend>(log));
            player.Play("a.wav");
            {
                std::unique_lock<std::mutex> guard(log->lock);
                // Waits until the player thread is inside Open, so Stop and the second Play surely
                // arrive while it is blocked.
                log->changed.wait(guard, [&] { return log->openEntered; });
            }
            // The connection hangs; the caller goes on.
            player.Stop();
            player.Play("b.wav");
            {
                std::lock_guard<std::mutex> guard(log->lock);
                // Nothing is logged yet, so Stop and Play b.wav returned without the backend
                // running; they are queued behind Open.
                QVERIFY(log->calls.empty());
                log->holdOpen = false;
                log->changed.notify_all();
            }
            // Four calls are open, play a.wav, cancel and play b.wav; close is expected to follow
            // as the player is destroyed at the end of the block.
            log->WaitForCalls(4);
        }
        QCOMPARE(log->Calls(), (std::vector<std::string>{"open", "play a.wav", "cancel", "play b.wav", "close"}));
        QCOMPARE(log->threads.size(), std::size_t(1));
        QVERIFY(log->threads.count(std::this_thread::get_id()) == 0);

        // No connection: asked once, and nothing else is called.
        auto refused = std::make_shared<CRecordingBackend::TLog>();
        // Open returns false: afterwards Stop, the second Play and destruction must call nothing,
        // not even close.
        refused->openResult = false;
        {
            CCanberraSoundPlayer player(std::make_unique<CRecordingBackend>(refused));
            player.Play("a.wav");
            refused->WaitForCalls(1);
            player.Stop();
            player.Play("b.wav");
        }
        QCOMPARE(refused->Calls(), std::vector<std::string>{"open"});
    }

    void defaultOutputFolder()
    {
        // XDG_DATA_HOME must be set for the test; the default is a fixed path below it whose
        // parent is created by the call, while the last folder is left to be made on first use.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY(!data.isEmpty());
        std::wstring folder;
        GetDefaultOutputDir(folder);
        QCOMPARE(QString::fromStdWString(folder), data + "/TARVELL/Clipvane/Videos");
        QVERIFY(QFileInfo(data + "/TARVELL/Clipvane").isDir());
        QVERIFY(!QFileInfo::exists(data + "/TARVELL/Clipvane/Videos")); // made when first used

        // No data folder can be made: no default folder.
        QTemporaryDir dir;
        Touch(dir.filePath("file"));
        // A path below a regular file can never be created; the variable is restored before the
        // check so a failing QVERIFY cannot leave it changed for later tests.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("file/below")));
        GetDefaultOutputDir(folder);
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QVERIFY(folder.empty());
    }

    void historyFileOpensWithTheDesktop()
    {
        FileOpener opener;
        QDesktopServices::setUrlHandler("file", &opener, "open");
        QTemporaryDir dir;
        Touch(dir.filePath("url_history.txt"));
        QVERIFY(OpenUrlHistoryFile(dir.filePath("url_history.txt").toStdWString()));
        QVERIFY(!OpenUrlHistoryFile(dir.filePath("missing.txt").toStdWString()));
        QVERIFY(!OpenUrlHistoryFile(dir.path().toStdWString()));
        QVERIFY(!OpenUrlHistoryFile(L""));
        // Unset before comparing, so a failed QCOMPARE cannot leave the handler pointing at the
        // opener after it is destroyed.
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("url_history.txt"))});
    }

private:
    std::shared_ptr<CFakeSoundPlayer> m_fake;
    std::shared_ptr<CSoundPlayer> m_previous;
};

CLIPVANE_QT_TEST(SoundsTest);

#include "sounds_test.moc"
