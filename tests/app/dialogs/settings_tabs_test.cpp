// The settings sheet's tab row shows every page's tab whole, in every
// interface language with the shipped catalogs, whether the sheet opens in
// the language or the language changes while it is open.
#include <QLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/dialogs/settings_dlg.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/culture_table.h"
#include "tests/app/dialogs/fake_app.h"
#include "tests/app/support/qt_test_main.h"

namespace {

void UseCatalog(std::uint32_t lcid)
{
    SetCultureResources(std::make_shared<CCultureResources>(5002, lcid, L"", CLIPVANE_CATALOG_DIR));
}

// Every tab inside the row at its full size, and no scroll arrows.
void CheckEveryTabFits(CSettingsDlg& sheet, std::uint32_t lcid)
{
    sheet.layout()->activate();
    QTabBar* bar = sheet.GetTabs()->tabBar();
    const QByteArray where = "language " + QByteArray::number(lcid);
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>())
        QVERIFY2(!arrow->isVisible(), where.constData());
    for (int i = 0; i < bar->count(); ++i) {
        const QByteArray tab = where + ", tab " + bar->tabText(i).toUtf8();
        QVERIFY2(bar->rect().contains(bar->tabRect(i)), tab.constData());
        QVERIFY2(bar->tabRect(i).width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)), tab.constData());
    }
}

} // namespace

class SettingsTabsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetCultureResources(nullptr); }

    void everyTabFitsWhenTheSheetOpens()
    {
        for (const TCultureInfo& culture : g_SupportedCultures) {
            dialogs_test::CFakeApp app;
            UseCatalog(culture.lcid);
            CSettingsDlg sheet(app.host);
            QVERIFY(culture.lcid == g_DefaultCulture.lcid || sheet.windowTitle() != QStringLiteral("Settings"));
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            CheckEveryTabFits(sheet, culture.lcid);
        }
    }

    void everyTabFitsAfterALiveSwitch()
    {
        dialogs_test::CFakeApp app;
        CSettingsDlg sheet(app.host);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        for (const TCultureInfo& culture : g_SupportedCultures) {
            UseCatalog(culture.lcid);
            sheet.OnCultureChanged(culture.lcid, 0);
            CheckEveryTabFits(sheet, culture.lcid);
        }
    }
};

CLIPVANE_QT_TEST(SettingsTabsTest);

#include "settings_tabs_test.moc"
