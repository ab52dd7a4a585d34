/*
 * Describes the application's settings as a fixed table of rows (name, kind, default, acceptance
 * test) and moves them between a registry key and the settings store. LoadAppSettings walks the
 * table in order, reading each string or DWORD when the key opened and falling back to the row's
 * default when a value is missing, of the wrong type or refused. SaveAppSettings walks the store
 * instead and writes every string and number it holds. The proxy password is the one value
 * converted on the way, and CStoredProxyPassword carries a stored text that cannot be opened from
 * load to save. The Write functions change one row with the kind the loader gives it.
 */
#include "app/settings/settings_io.h"

#include "app/settings/proxy_password.h"
#include "core/logger/log_record.h"
#include "core/settings/base_property.h"
#include "core/sys/result.h"
#include "core/util/text_utils.h"
#include "localisation/names/setting_names.h"
#include "localisation/tables/product_table.h"

namespace apputil {

namespace names = tarvell::names;
using tarvell::sys::CRegistryKey;

namespace {

// ReadRegistryString returns this for a value with no data, and SaveAppSettings returns it for an
// empty key path.
constexpr std::uint32_t kInvalidParameter = 87;

// Acceptance tests for stored numbers. A number that fails its row's test leaves the row at its
// default, e.g. a stored TabStyle of 2 loads as 0.
bool VisualStyle(std::uint32_t v) { return v >= 1 && v <= 9; }
bool TabStyle(std::uint32_t v) { return v == 0 || v == 1 || v == 4 || v == 5 || v == 6; }
bool TabsLocation(std::uint32_t v) { return v <= 1; }
bool VideoFormat(std::uint32_t v) { return v >= 1001 && v <= 1009; }
bool VideoFrame(std::uint32_t v)
{
    // Only these fifteen values are taken; 200 is the row's default.
    for (std::uint32_t frame : {10u, 11u, 12u, 13u, 14u, 100u, 101u, 102u, 200u, 201u, 300u, 301u, 501u, 502u, 701u}) {
        if (v == frame)
            return true;
    }
    return false;
}
// Any stored port below 0x7FFFFFFF is taken; 0x7FFFFFFF and above load as the default 0.
bool ProxyPort(std::uint32_t v) { return v < 0x7FFFFFFFu; }
bool LogLevel(std::uint32_t v) { return v <= 6; }
bool LogFileMaxSize(std::uint32_t v) { return v >= 50 && v <= 50000; }
bool DownloadThreads(std::uint32_t v) { return v >= 1 && v <= 250; }

// Matches the password name in any letter case, whereas FindAppSettingRow compares exactly.
bool IsPasswordName(const std::wstring& name)
{
    return tarvell::util::CompareNoCase(name, names::kNetProxyPassword) == 0;
}

// A REG_DWORD of four bytes, as a 4-byte query takes it.
bool ReadDword(const CRegistryKey& key, const wchar_t* name, std::uint32_t& value)
{
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // A missing value, another type or a length other than four all give false, so the caller
    // keeps its default.
    if (key.QueryValue(name, type, data) != 0 || type != tarvell::sys::kRegDword || data.size() != 4)
        return false;
    // The bytes are read little-endian: 05 00 00 00 gives 5 and 00 01 00 00 gives 256. The top
    // byte is widened to unsigned first because shifting an int-promoted byte of 0x80 or more left
    // by 24 would overflow a signed int.
    value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return true;
}

// The default text of a string row is the caller's default output folder for OutputDir, the fixed
// replacement for the reserved-symbol row, and empty for every other row.
std::wstring DefaultText(const TAppSettingRow& row, const TSettingsLoadContext& context)
{
    if (std::wstring_view(row.name) == names::kOutputDir)
        return context.defaultOutputDir;
    if (std::wstring_view(row.name) == names::kWordToReplaceFNameReservedSymbol)
        return names::kDefaultReplacement;
    return {};
}

// The plain password of the stored text; keeps a text that cannot be
// opened so that the next save writes it back.
std::wstring LoadPassword(const std::wstring& stored, CStoredProxyPassword& password,
                          tarvell::logger::CLoggerBase* logger)
{
    password.Clear();
    std::wstring plain;
    // An empty stored text means no password. Any text the decoder accepts, which includes every
    // text in the old form, comes back as plain text.
    if (stored.empty() || DecodeProxyPassword(stored, plain))
        return plain;
    // Only a sealed text that will not open reaches here; it is kept verbatim and the store
    // receives an empty password.
    password.Keep(stored);
    tarvell::logger::LogWarning(logger)
        << L"The stored proxy password cannot be opened with this user's key; it is kept as stored";
    return {};
}

} // namespace

// The rows are listed in load order. defaultNumber is the default of numeric rows and is ignored
// for kString and kFixed rows, whose default comes from DefaultText. A null test takes any stored
// number, except on the culture row, which LoadAppSettings checks with the context's culture test.
const std::array<TAppSettingRow, 28> kAppSettingRows = {{
    {names::kCultureSettingName, TSettingKind::kULong, 1033, nullptr},
    {names::kAppVisualStyle, TSettingKind::kInt, 5, VisualStyle},
    {names::kTabVisualStyle, TSettingKind::kInt, 0, TabStyle},
    {names::kTabsLocation, TSettingKind::kInt, 1, TabsLocation},
    {names::kShowIconOnButton, TSettingKind::kBool, 1, nullptr},
    {names::kShowHintOnButton, TSettingKind::kBool, 1, nullptr},
    {names::kPlaySoundWhenComplete, TSettingKind::kBool, 1, nullptr},
    {names::kShowAlertWhenComplete, TSettingKind::kBool, 1, nullptr},
    {names::kShowConfirmDialogToStopDownload, TSettingKind::kBool, 1, nullptr},
    {names::kAllowUsersToShutdown, TSettingKind::kBool, 0, nullptr},
    {names::kShutdownAfterComplete, TSettingKind::kBool, 0, nullptr},
    {names::kPreferredVideoFormat, TSettingKind::kInt, 1005, VideoFormat},
    {names::kPreferredVideoFrame, TSettingKind::kInt, 200, VideoFrame},
    {names::kUseSystemNetSettings, TSettingKind::kBool, 1, nullptr},
    {names::kUseNetProxy, TSettingKind::kBool, 0, nullptr},
    {names::kNetProxyServer, TSettingKind::kString, 0, nullptr},
    {names::kNetProxyPort, TSettingKind::kInt, 0, ProxyPort},
    {names::kNetProxyLogin, TSettingKind::kString, 0, nullptr},
    {names::kNetProxyPassword, TSettingKind::kString, 0, nullptr},
    {names::kShowBtnReportBugs, TSettingKind::kBool, 0, nullptr},
    {names::kShowBtnViewLogs, TSettingKind::kBool, 0, nullptr},
    {names::kUseLogFile, TSettingKind::kBool, 0, nullptr},
    {names::kLogLevel, TSettingKind::kInt, 0, LogLevel},
    {names::kLogFileMaxSize, TSettingKind::kInt, 1000, LogFileMaxSize},
    {names::kOutputDir, TSettingKind::kString, 0, nullptr},
    {names::kDownloadFileImmediately, TSettingKind::kBool, 0, nullptr},
    {names::kNumberOfDownloadThreads, TSettingKind::kInt, 12, DownloadThreads},
    {names::kWordToReplaceFNameReservedSymbol, TSettingKind::kFixed, 0, nullptr},
}};

const TAppSettingRow* FindAppSettingRow(const std::wstring& name)
{
    // Linear search with an exact, case-sensitive comparison; the first matching row is returned.
    for (const TAppSettingRow& row : kAppSettingRows) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}

namespace {

// Writes through `set` when the setting is a row of a kind `takes`; logs a
// WARNING when it is not, or when the store refuses.
template <class TTakes, class TSet>
std::uint32_t WriteRow(const std::wstring& name, tarvell::logger::CLoggerBase* logger, TTakes takes, TSet set)
{
    // The status is kErrNotFound for an unknown name, kErrNotSupported when `takes` refuses the
    // row's kind, and otherwise whatever `set` returns from the store.
    const TAppSettingRow* row = FindAppSettingRow(name);
    const std::uint32_t status = row == nullptr      ? tarvell::sys::kErrNotFound
                                 : takes(row->kind) ? set(row->kind)
                                                    : tarvell::sys::kErrNotSupported;
    if (status != 0) {
        tarvell::logger::LogWarning(logger) << L"The setting '" << name << L"' was not changed (error " << status
                                            << L")";
    }
    return status;
}

} // namespace

std::uint32_t WriteAppNumber(tarvell::settings::CSettingsChanger& store, const std::wstring& name, std::int64_t value,
                             tarvell::logger::CLoggerBase* logger)
{
    return WriteRow(
        name, logger,
        [](TSettingKind kind) {
            return kind == TSettingKind::kULong || kind == TSettingKind::kInt || kind == TSettingKind::kBool;
        },
        [&](TSettingKind kind) {
            // The 64-bit value is cut to 32 bits, so -1 reaches a kULong row as 0xFFFFFFFF. Values
            // go to the store as given, because a row's acceptance test is applied only on load.
            if (kind == TSettingKind::kULong)
                return store.SetULong(name, static_cast<std::uint32_t>(value));
            if (kind == TSettingKind::kInt)
                return store.SetInt(name, static_cast<std::int32_t>(value));
            // A bool row takes any non-zero number as true, e.g. 2 stores true.
            return store.SetBool(name, value != 0);
        });
}

std::uint32_t WriteAppBool(tarvell::settings::CSettingsChanger& store, const std::wstring& name, bool value,
                           tarvell::logger::CLoggerBase* logger)
{
    return WriteRow(
        name, logger, [](TSettingKind kind) { return kind == TSettingKind::kBool; },
        [&](TSettingKind) { return store.SetBool(name, value); });
}

std::uint32_t WriteAppText(tarvell::settings::CSettingsChanger& store, const std::wstring& name,
                           const std::wstring& value, tarvell::logger::CLoggerBase* logger)
{
    return WriteRow(
        name, logger,
        [](TSettingKind kind) { return kind == TSettingKind::kString || kind == TSettingKind::kFixed; },
        [&](TSettingKind) { return store.SetString(name, value); });
}

std::wstring GetVendorRegistryPath()
{
    return L"SOFTWARE\\TARVELL\\";
}

std::wstring GetProductRegistryPath(std::int32_t productId)
{
    // Empty when the product has no name, so callers can tell an unknown product from a real path.
    const std::wstring name = GetProductName(productId);
    return name.empty() ? std::wstring() : GetVendorRegistryPath() + name;
}

std::wstring GetRegistryKeyPath(std::int32_t familyId, std::int32_t productId)
{
    const std::wstring name = GetProductName(productId);
    if (name.empty())
        return {};
    std::wstring path = GetVendorRegistryPath();
    // The family level is added only when familyId is non-zero and names a product. With family
    // name F and product name P the path is SOFTWARE\TARVELL\F\P, and without a family it is
    // SOFTWARE\TARVELL\P.
    const std::wstring family = familyId != 0 ? GetProductName(familyId) : std::wstring();
    if (!family.empty())
        path += family + L"\\";
    return path + name;
}

std::uint32_t ReadRegistryString(const CRegistryKey& key, const std::wstring& name, std::wstring& value)
{
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    const std::uint32_t status = key.QueryValue(name, type, data);
    if (status != 0)
        return status;
    // A value with no data bytes counts as unreadable, so the caller's text, and with it any
    // default, is left unchanged.
    if (data.empty())
        return kInvalidParameter;
    value = tarvell::sys::RegBytesToString(data);
    return 0;
}

void LoadAppSettings(tarvell::settings::CSettingsChanger& store, const std::wstring& keyPath,
                     const TSettingsLoadContext& context, CStoredProxyPassword& password)
{
    CRegistryKey key;
    // An empty path or a key that fails to open leaves `open` false, so every row gets its
    // default.
    const bool open = !keyPath.empty() && key.Open(keyPath, true) == 0;
    // Cleared up front so that a password kept from an earlier load does not survive a reload of
    // another key.
    password.Clear();
    for (const TAppSettingRow& row : kAppSettingRows) {
        if (row.kind == TSettingKind::kString || row.kind == TSettingKind::kFixed) {
            std::wstring text = DefaultText(row, context);
            // kFixed rows are never read. A failed read leaves the default text in place, because
            // ReadRegistryString assigns only on success.
            if (open && row.kind == TSettingKind::kString)
                ReadRegistryString(key, row.name, text);
            // The password is decoded before it reaches the store, so the store and every thread
            // reading it see only plain text.
            if (IsPasswordName(row.name))
                text = LoadPassword(text, password, context.logger);
            store.SetString(row.name, text);
            continue;
        }
        std::uint32_t value = row.defaultNumber;
        std::uint32_t stored = 0;
        if (open && ReadDword(key, row.name, stored)) {
            // The culture row has no test of its own: a stored language is taken only when the
            // context supplies a culture test and that test accepts it, otherwise the default 1033
            // stays. The bools, which also have a null test, take any stored number.
            const bool accepted = row.accepts ? row.accepts(stored)
                                              : (std::wstring_view(row.name) != names::kCultureSettingName ||
                                                 (context.isSupportedCulture && context.isSupportedCulture(stored)));
            if (accepted)
                value = stored;
        }
        switch (row.kind) {
        case TSettingKind::kULong:
            store.SetULong(row.name, value);
            break;
        case TSettingKind::kInt:
            // Every kInt row has a test that passes only values below 0x7FFFFFFF, so this cast
            // never yields a negative number.
            store.SetInt(row.name, static_cast<std::int32_t>(value));
            break;
        default:
            store.SetBool(row.name, value != 0);
            break;
        }
    }
}

std::uint32_t SaveAppSettings(tarvell::settings::CSettingsProvider& store, const std::wstring& keyPath,
                              CStoredProxyPassword& password, tarvell::logger::CLoggerBase* logger)
{
    using namespace tarvell::settings;
    CRegistryKey key;
    // An empty path is reported as 87 without touching the registry; otherwise Create opens the
    // key or makes it.
    std::uint32_t status = keyPath.empty() ? kInvalidParameter : key.Create(keyPath);
    if (status != 0) {
        tarvell::logger::LogWarning(logger) << L"The settings could not be saved: the settings key cannot be "
                                               L"opened (error "
                                            << status << L")";
        return status;
    }
    for (std::size_t i = 0; i < store.GetCount(); ++i) {
        std::wstring name;
        std::int32_t type = 0;
        // Entries the store cannot describe or read are skipped rather than failing the whole
        // save.
        if (store.GetAt(i, name, type) != 0)
            continue;
        if (type == kPropertyString) {
            std::wstring text;
            if (store.GetString(name, text) != 0)
                continue;
            if (IsPasswordName(name)) {
                std::wstring stored;
                // The password has three outcomes. An empty entry while an unopened text is kept
                // writes that text back unchanged. Otherwise the entry is sealed and the kept text
                // dropped, so from then on the entered password wins. When sealing fails, nothing
                // is written for this name.
                if (text.empty() && !password.GetKept().empty()) {
                    stored = password.GetKept();
                } else if (!EncodeProxyPassword(text, stored)) {
                    // Never in clear: whatever the file held stays.
                    tarvell::logger::LogWarning(logger)
                        << L"The proxy password could not be protected; the stored one is left as it was";
                    continue;
                } else {
                    password.Clear();
                }
                key.SetString(name, stored);
                continue;
            }
            key.SetString(name, text);
        } else if (type == kPropertyULong || type == kPropertyInt || type == kPropertyBool) {
            std::uint32_t number = 0;
            if (type == kPropertyULong) {
                if (store.GetULong(name, number) != 0)
                    continue;
            } else if (type == kPropertyInt) {
                std::int32_t value = 0;
                if (store.GetInt(name, value) != 0)
                    continue;
                // An int is stored by its bit pattern, so -1 is written as the DWORD 0xFFFFFFFF.
                number = static_cast<std::uint32_t>(value);
            } else {
                bool value = false;
                if (store.GetBool(name, value) != 0)
                    continue;
                number = value ? 1 : 0;
            }
            key.SetDword(name, number);
        }
    }
    // The values set above reach the file only through Flush; when Flush fails, the earlier file
    // is left whole.
    status = key.Flush();
    if (status != 0) {
        tarvell::logger::LogWarning(logger) << L"The settings could not be saved to "
                                            << tarvell::util::Utf8ToWide(key.GetFilePath()) << L" (error " << status
                                            << L"); the previous file is kept";
    }
    return status;
}

} // namespace apputil
