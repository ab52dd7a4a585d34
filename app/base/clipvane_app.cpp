/*
 * Supplies this product's identity, culture list, fixed version and look to the base application,
 * and owns the URL history, whose file lives in the data folder. The constructor seeds the store
 * with the default culture and style. LoadSettings then fills the store, and ApplySettings
 * re-applies the log level and style whenever settings change. The history path is resolved lazily
 * and cached.
 */
#include "app/base/clipvane_app.h"

#include "app/history/output_folder.h"
#include "app/history/sound_player.h"
#include "app/styles/visual_styles.h"
#include "core/util/path_utils.h"
#include "localisation/names/setting_names.h"
#include "localisation/tables/culture_table.h"
#include "localisation/tables/product_table.h"

namespace {

constexpr int kVersion[4] = {0, 8, 1, 821};

} // namespace

CClipvaneApp::CClipvaneApp()
{
    // Seeding the look and the language here gives both a value before LoadSettings runs.
    apputil::ApplyVisualStyle(apputil::kDefaultVisualStyle);
    apputil::WriteAppNumber(m_store, tarvell::names::kCultureSettingName, g_DefaultCulture.lcid, this);
}

CClipvaneApp::~CClipvaneApp()
{
    apputil::StopAppSound();
}

std::int32_t CClipvaneApp::GetProductId()
{
    return g_CurrentProductId;
}

int CClipvaneApp::GetCultureCount()
{
    return static_cast<int>(g_SupportedCultures.size());
}

std::uint32_t CClipvaneApp::GetCultureId(int index)
{
    // Out-of-range indices, such as -1 or the count itself, give 0 instead of reading past the
    // table.
    if (index < 0 || index >= GetCultureCount())
        return 0;
    return g_SupportedCultures[static_cast<std::size_t>(index)].lcid;
}

void CClipvaneApp::GetVersion(int& major, int& minor, int& build, int& revision)
{
    major = kVersion[0];
    minor = kVersion[1];
    build = kVersion[2];
    revision = kVersion[3];
}

void CClipvaneApp::ApplySettings()
{
    CBaseApp::ApplySettings();
    // The default style stays when the store has no readable value.
    std::int32_t style = apputil::kDefaultVisualStyle;
    m_store.GetInt(tarvell::names::kAppVisualStyle, style);
    apputil::ApplyVisualStyle(style);
}

void CClipvaneApp::LoadSettings()
{
    apputil::TSettingsLoadContext context;
    // The lambda captures this, so the context must not outlive the app object.
    context.isSupportedCulture = [this](std::uint32_t lcid) { return IsSupportedCulture(lcid); };
    apputil::GetDefaultOutputDir(context.defaultOutputDir);
    context.logger = this;
    apputil::LoadAppSettings(m_store, apputil::GetProductRegistryPath(GetProductId()), context, m_storedPassword);
}

const std::wstring& CClipvaneApp::GetUrlHistoryPath()
{
    // Resolved once; while the data folder cannot be had, the path stays empty and the next call
    // tries again.
    if (m_historyPath.empty()) {
        std::wstring folder;
        GetAppDataDir(folder);
        if (!folder.empty())
            m_historyPath = tarvell::util::MakeFilePath(folder, tarvell::names::kHistoryFileName, L"");
    }
    return m_historyPath;
}

int CClipvaneApp::AddUrlToHistory(const std::wstring& url)
{
    return m_history.Add(url);
}

int CClipvaneApp::GetUrlHistoryCount()
{
    return m_history.GetCount();
}

bool CClipvaneApp::GetUrlHistoryItem(int index, std::wstring& url)
{
    return m_history.GetItem(index, url);
}

void CClipvaneApp::ClearUrlHistory()
{
    m_history.Clear();
}

void CClipvaneApp::LoadUrlHistory()
{
    m_history.Load(GetUrlHistoryPath());
}

void CClipvaneApp::SaveUrlHistory()
{
    // An empty path means there is no data folder, so nothing is written.
    if (!GetUrlHistoryPath().empty())
        m_history.Save(GetUrlHistoryPath(), this);
}

bool CClipvaneApp::OpenUrlHistoryFile()
{
    // The file may have been edited since: it is rewritten only when the
    // list holds something the file does not.
    if (m_history.IsChanged())
        SaveUrlHistory();
    return apputil::OpenUrlHistoryFile(GetUrlHistoryPath());
}
