/*
 * Implements the program-independent part of the application object. Settings reads go straight to
 * the store. Culture and settings notifications update this object's state and are then passed on
 * to the registered sinks. Localized texts come from a shared string module. The only shared
 * mutable state is the module pointer m_cultureRes; every read or swap of it holds m_cultureLock
 * just long enough to copy the pointer, and modules are created outside the lock. Derived classes
 * supply the product, cultures and version through the pure virtuals that the helpers call.
 */
#include "app/base/base_app.h"

#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/names/setting_names.h"
#include "localisation/strings/culture_resources.h"
#include "localisation/tables/product_table.h"

namespace tarvell::mfc {

namespace {

constexpr std::uint32_t kDefaultLanguage = 1033;

} // namespace

CBaseApp::CBaseApp()
{
    // The object is both CLoggerProvider and CLogger, so it names itself as the logger.
    SetLogger(this);
}

CBaseApp::~CBaseApp()
{
    {
        // This object's reference is dropped under the lock first, so the module is no longer held
        // here when the process-wide resources are released next.
        std::lock_guard<std::mutex> lock(m_cultureLock);
        m_cultureRes.reset();
    }
    ReleaseCultureResources();
}

std::uint32_t CBaseApp::GetLanguageId()
{
    // Stays the default when the store leaves lcid untouched; the store's return code is not
    // checked.
    std::uint32_t lcid = kDefaultLanguage;
    m_store.GetULong(tarvell::names::kCultureSettingName, lcid);
    return lcid;
}

void CBaseApp::ApplySettings()
{
    tarvell::logger::CLogger::ApplySettings(m_store);
}

bool CBaseApp::IsSupportedCulture(std::uint32_t lcid)
{
    const int count = GetCultureCount();
    for (int i = 0; i < count; ++i) {
        if (GetCultureId(i) == lcid)
            return true;
    }
    return false;
}

void CBaseApp::OnCultureChanged(std::uint32_t lcid, std::int32_t value)
{
    // The comparison is with the stored language, so a repeated notice for the language already in
    // use neither rebuilds the module nor notifies sinks.
    if (IsClosed() || lcid == GetLanguageId())
        return;
    // The new module is swapped in before the store is written and sinks are notified, so windows
    // that reload texts during NotifyAll already get the new language.
    std::shared_ptr<CCultureResources> module = ReplaceCultureResources(GetProductId(), lcid);
    {
        std::lock_guard<std::mutex> lock(m_cultureLock);
        m_cultureRes = std::move(module);
    }
    apputil::WriteAppNumber(m_store, tarvell::names::kCultureSettingName, lcid, this);
    tarvell::i18n::CCultureAdviseSinkHolder::NotifyAll(lcid, value);
}

void CBaseApp::OnSettingsChanged(std::int32_t code)
{
    if (IsClosed())
        return;
    // Applied before notifying, so sinks see the settings already in effect.
    ApplySettings();
    tarvell::settings::CSettingsAdviseSinkHolder::NotifyAll(code);
}

std::uint32_t CBaseApp::GetString(const std::wstring& name, std::wstring& value)
{
    return m_store.GetString(name, value);
}

std::uint32_t CBaseApp::GetDouble(const std::wstring& name, double& value)
{
    return m_store.GetDouble(name, value);
}

std::uint32_t CBaseApp::GetULongLong(const std::wstring& name, std::uint64_t& value)
{
    return m_store.GetULongLong(name, value);
}

std::uint32_t CBaseApp::GetULong(const std::wstring& name, std::uint32_t& value)
{
    return m_store.GetULong(name, value);
}

std::uint32_t CBaseApp::GetBool(const std::wstring& name, bool& value)
{
    return m_store.GetBool(name, value);
}

std::uint32_t CBaseApp::GetInt(const std::wstring& name, std::int32_t& value)
{
    return m_store.GetInt(name, value);
}

std::size_t CBaseApp::GetCount()
{
    return m_store.GetCount();
}

std::uint32_t CBaseApp::GetAt(std::size_t index, std::wstring& name, std::int32_t& type)
{
    return m_store.GetAt(index, name, type);
}

std::shared_ptr<CCultureResources> CBaseApp::GetCultureRes()
{
    {
        // Fast path: the pointer is copied under the lock, so the caller's copy keeps the module
        // alive across a later swap.
        std::lock_guard<std::mutex> lock(m_cultureLock);
        if (m_cultureRes)
            return m_cultureRes;
    }
    // Made outside our lock: creating a module reads its catalog.
    std::shared_ptr<CCultureResources> module = GetCultureResources(GetProductId(), 0);
    std::lock_guard<std::mutex> lock(m_cultureLock);
    // Another thread may have filled the pointer meanwhile; its module is kept and this one is
    // dropped, so racing callers end with the same module.
    if (!m_cultureRes)
        m_cultureRes = std::move(module);
    return m_cultureRes;
}

void CBaseApp::SelectCultureResources()
{
    // Unlike GetCultureRes, this replaces any module already in use with one for the stored
    // language.
    std::shared_ptr<CCultureResources> module = GetCultureResources(GetProductId(), GetLanguageId());
    std::lock_guard<std::mutex> lock(m_cultureLock);
    m_cultureRes = std::move(module);
}

void CBaseApp::LoadResStdString(std::wstring& text, std::uint32_t id, const wchar_t* defaultText)
{
    const std::shared_ptr<CCultureResources> module = GetCultureRes();
    if (!module) {
        // With no module, the text is the given default, or empty when none is given.
        text = defaultText ? defaultText : L"";
        return;
    }
    LoadCultureString(text, module.get(), id, defaultText);
}

QString CBaseApp::LoadResString(std::uint32_t id, const wchar_t* defaultText)
{
    std::wstring text;
    LoadResStdString(text, id, defaultText);
    return QString::fromStdWString(text);
}

QString CBaseApp::LoadLabelString(std::uint32_t id, const wchar_t* defaultText)
{
    QString text = LoadResString(id, defaultText);
    // For example "Name" becomes "Name:"; an empty text gets no colon.
    if (!text.isEmpty())
        text += QLatin1Char(':');
    return text;
}

QString CBaseApp::LoadLinkString(std::uint32_t id, const wchar_t* defaultText)
{
    QString text = LoadResString(id, defaultText).trimmed();
    // Example: "Help" becomes "<a>Help" here and "<a>Help</a>" below; a two-character text such as
    // "OK" fails both size checks and stays unchanged.
    if (text.size() > 2 && !text.startsWith(QLatin1String("<a>")))
        text.prepend(QLatin1String("<a>"));
    if (text.size() > 3 && !text.endsWith(QLatin1String("</a>")))
        text.append(QLatin1String("</a>"));
    return text;
}

void CBaseApp::GetProductName(std::wstring& name)
{
    name = ::GetProductName(GetProductId());
}

void CBaseApp::GetParentProductName(std::wstring& name)
{
    const std::int32_t parent = GetParentProductId();
    // A parent id of 0 means no parent product and yields an empty name.
    name = parent == 0 ? std::wstring() : ::GetProductName(parent);
}

void CBaseApp::GetAppDataDir(std::wstring& folder)
{
    folder = ::GetAppDataDir(GetParentProductId(), GetProductId());
}

void CBaseApp::GetLogFileName(std::wstring& name)
{
    GetProductName(name);
    // A product name "Tool" gives "Tool_logs.txt".
    name = name.empty() ? std::wstring(L"logs.txt") : name + L"_logs.txt";
}

void CBaseApp::GetLogFilePath(std::wstring& path)
{
    std::wstring folder;
    std::wstring name;
    GetAppDataDir(folder);
    GetLogFileName(name);
    path = tarvell::util::MakeFilePath(folder, name, L"");
}

QString CBaseApp::GetVersionText()
{
    int major = 0, minor = 0, build = 0, revision = 0;
    GetVersion(major, minor, build, revision);
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(build).arg(revision);
}

std::uint32_t CBaseApp::SaveSettings()
{
    // The key path combines the parent and product ids; the stored password object is passed so
    // the proxy password is saved in its stored form.
    return apputil::SaveAppSettings(m_store, apputil::GetRegistryKeyPath(GetParentProductId(), GetProductId()),
                                    m_storedPassword, this);
}

} // namespace tarvell::mfc
