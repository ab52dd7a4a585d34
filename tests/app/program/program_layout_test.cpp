// The program's files as the program finds them. This test runs beside the
// real executable: in the build tree's bin/ and, after `cmake --install`,
// in the prefix's bin/ (install_test.sh). Each lookup is the program's own,
// starting from the running executable's folder.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

#include "app/history/sound_player.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"
#include "tests/app/support/qt_test_main.h"

namespace {

// Test player that records each file path passed to Play instead of playing anything; Stop does
// nothing, so only the order of Play calls is observed.
class CRecordingPlayer : public apputil::CSoundPlayer {
public:
    void Play(const std::string& file) override { played << QString::fromStdString(file); }
    void Stop() override {}
    QStringList played;
};

// Where an installed program keeps its catalogs and sounds.
QString ShareFolder()
{
    // cleanPath folds the "/.." so the text compares equal to the path the catalog lookup reports;
    // the trailing slash lets file names be appended directly.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/clipvane")) +
           QLatin1Char('/');
}

} // namespace

class ProgramLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void runsBesideTheProgram()
    {
        // Confirms the test runs from the folder that also holds the program's executable, so
        // every lookup below starts from the real install or build layout.
        QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/clipvane")).isExecutable());
    }

    void everyLanguageFindsItsCatalog()
    {
        const QString folder = ShareFolder();
        for (const TCultureInfo& culture : g_SupportedCultures) {
            // The default culture is skipped; only the other cultures are expected to load a
            // catalog file.
            if (culture.lcid == g_DefaultCulture.lcid)
                continue;
            // File name built from the culture's language and country codes, converted from
            // wide-character arrays using their sizes.
            const QString name = QStringLiteral("ClipvaneRes_%1_%2.mo")
                                     .arg(QString::fromWCharArray(culture.languageCode.data(),
                                                                  static_cast<int>(culture.languageCode.size())),
                                          QString::fromWCharArray(culture.countryCode.data(),
                                                                  static_cast<int>(culture.countryCode.size())));
            CCultureResources module(g_CurrentProductId, culture.lcid);
            QVERIFY2(module.IsLibraryLoaded(), qPrintable(name));
            // The catalog must come from ShareFolder, that is, relative to this executable's
            // folder.
            QCOMPARE(QString::fromStdWString(module.GetLibraryPath()), folder + name);
        }
        // A real lookup through the catalog for lcid 1031 must return translated text, not the
        // fallback passed in.
        CCultureResources german(g_CurrentProductId, 1031);
        QCOMPARE(QString::fromStdWString(LoadCultureString(&german, 100032, L"Recognize URL")),
                 QStringLiteral("URL erkennen"));
    }

    void soundsComeFromTheShareFolder()
    {
        auto player = std::make_shared<CRecordingPlayer>();
        // SetSoundPlayer returns the player it replaces; restoring it before the comparison means
        // a failing check cannot leave the recorder installed.
        const auto previous = apputil::SetSoundPlayer(player);
        // true plays the completion sound and false the error sound, in that order.
        apputil::PlayAppSound(true);
        apputil::PlayAppSound(false);
        apputil::SetSoundPlayer(previous);
        const QString sounds = ShareFolder() + QStringLiteral("Sounds/");
        QCOMPARE(player->played,
                 (QStringList{sounds + QStringLiteral("complete.wav"), sounds + QStringLiteral("error.wav")}));
    }
};

CLIPVANE_QT_TEST(ProgramLayoutTest);

#include "program_layout_test.moc"
