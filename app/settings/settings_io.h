#pragma once
// The application's settings in the registry (platform/registry): which
// settings there are, their defaults and the stored values each accepts,
// and loading them into the settings store and saving the store back.
// Both run on the user-interface thread; the store guards itself, so other
// threads may read it meanwhile and always see the plain proxy password:
// the password is converted for that one value on its way to and from the
// file, not by hooks on the store.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/logger/logger_base.h"
#include "core/settings/settings_changer.h"
#include "core/settings/settings_provider.h"
#include "platform/registry/registry_key.h"

namespace apputil {

enum class TSettingKind {
    kULong,  // a REG_DWORD kept as an unsigned long
    kInt,    // a REG_DWORD kept as an int
    kBool,   // a REG_DWORD, non-zero is true
    kString, // any readable value, as text
    kFixed,  // never read: always the default
};

struct TAppSettingRow {
    const wchar_t* name;
    TSettingKind kind;
    std::uint32_t defaultNumber;
    // Stored numbers taken; null for "any" (strings, bools, and the
    // language, which the application's culture list decides).
    bool (*accepts)(std::uint32_t value);
};

// The settings in the order in which they are loaded. Defaults of the
// strings: empty, except "OutputDir" (the default output folder) and
// "WordToReplaceFNameReservedSymbol" ("_").
extern const std::array<TAppSettingRow, 28> kAppSettingRows;

// The row of a setting name; null for a name that is not a row.
const TAppSettingRow* FindAppSettingRow(const std::wstring& name);

// Write one of the rows' settings with the kind the loader gives it, so
// that the store takes it: a number becomes the row's unsigned long, int
// or bool (non-zero is true); a bool goes only to a bool row. A name that is no row, a number for a text
// or a text for a number, and a write the store refuses are logged as a
// WARNING and leave the store as it was. 0, or the status.
std::uint32_t WriteAppNumber(tarvell::settings::CSettingsChanger& store, const std::wstring& name, std::int64_t value,
                             tarvell::logger::CLoggerBase* logger);
std::uint32_t WriteAppBool(tarvell::settings::CSettingsChanger& store, const std::wstring& name, bool value,
                           tarvell::logger::CLoggerBase* logger);
std::uint32_t WriteAppText(tarvell::settings::CSettingsChanger& store, const std::wstring& name,
                           const std::wstring& value, tarvell::logger::CLoggerBase* logger);

std::wstring GetVendorRegistryPath();                      // "SOFTWARE\TARVELL\"
std::wstring GetProductRegistryPath(std::int32_t productId); // empty for a product without a name
std::wstring GetRegistryKeyPath(std::int32_t familyId, std::int32_t productId);

// The value as text up to its first null, whatever its type: 0; 87 for a
// value without data; else the key's error, and `value` is untouched.
std::uint32_t ReadRegistryString(const tarvell::sys::CRegistryKey& key, const std::wstring& name, std::wstring& value);

// What the file held for the proxy password when it could not be opened
// (sealed with another user's key, or damaged). It is written back as it
// was until the user enters a new password, so one bad key file does not
// lose it for good.
class CStoredProxyPassword {
public:
    const std::wstring& GetKept() const { return m_kept; }
    void Keep(std::wstring stored) { m_kept = std::move(stored); }
    void Clear() { m_kept.clear(); }

private:
    std::wstring m_kept;
};

struct TSettingsLoadContext {
    std::function<bool(std::uint32_t lcid)> isSupportedCulture;
    std::wstring defaultOutputDir;
    tarvell::logger::CLoggerBase* logger = nullptr;
};

// Fills the store from the key: every row gets its stored value when the
// value exists, has the right type and is accepted, else its default. A
// missing or unreadable key gives every default.
void LoadAppSettings(tarvell::settings::CSettingsChanger& store, const std::wstring& keyPath,
                     const TSettingsLoadContext& context, CStoredProxyPassword& password);

// Writes every string, unsigned long, int and bool of the store to the key
// (creating it), in the store's name order, and replaces the file in one
// step. Other values of the key stay. 0, or the error; on failure the old
// file stays whole and a WARNING is logged.
std::uint32_t SaveAppSettings(tarvell::settings::CSettingsProvider& store, const std::wstring& keyPath,
                              CStoredProxyPassword& password, tarvell::logger::CLoggerBase* logger);

} // namespace apputil
