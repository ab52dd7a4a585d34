#pragma once
// A thread-safe map of named, typed settings (names are case-sensitive and
// ordered by plain code-unit comparison). A setting keeps the type with which
// its name was first written; reads and writes of other types convert where
// properties.h allows it and are refused with 50 where it does not.
//
// Any thread may call any operation. Every operation holds the store lock for
// its map work only; the two triggers are called outside it, so a trigger may
// read and write this same store. The owner keeps the triggers alive while
// they are set.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/settings/base_property.h"
#include "core/settings/settings_changer.h"
#include "core/settings/settings_provider.h"
#include "core/settings/settings_triggers.h"
#include "core/sys/cs_wrapper.h"
#include "core/sys/locked_value.h"
#include "core/sys/shared_ptr.h"

namespace tarvell::settings {

class CSettingsStore : public CSettingsProvider, public CSettingsChanger {
public:
    CSettingsStore() = default;
    CSettingsStore(const CSettingsStore&) = delete;
    CSettingsStore& operator=(const CSettingsStore&) = delete;
    ~CSettingsStore() override = default;

    // CSettingsProvider. After the map read, the provider trigger (when set)
    // sees the out value as it stands and may replace it, also for a name
    // that is not held; it never changes the status.
    std::uint32_t GetString(const std::wstring& name, std::wstring& value) override;
    std::uint32_t GetDouble(const std::wstring& name, double& value) override;
    std::uint32_t GetULongLong(const std::wstring& name, std::uint64_t& value) override;
    std::uint32_t GetULong(const std::wstring& name, std::uint32_t& value) override;
    std::uint32_t GetBool(const std::wstring& name, bool& value) override;
    std::uint32_t GetInt(const std::wstring& name, std::int32_t& value) override;
    std::size_t GetCount() override;
    std::uint32_t GetAt(std::size_t index, std::wstring& name, std::int32_t& type) override;

    // CSettingsChanger. The changer trigger (when set) may replace the value
    // before it is stored.
    std::uint32_t SetString(const std::wstring& name, const std::wstring& value) override;
    std::uint32_t SetDouble(const std::wstring& name, double value) override;
    std::uint32_t SetULongLong(const std::wstring& name, std::uint64_t value) override;
    std::uint32_t SetULong(const std::wstring& name, std::uint32_t value) override;
    std::uint32_t SetBool(const std::wstring& name, bool value) override;
    std::uint32_t SetInt(const std::wstring& name, std::int32_t value) override;
    std::uint32_t Remove(const std::wstring& name) override;
    std::uint32_t RemoveAll() override;

    // Not owned; null (the default) for none.
    void SetProviderTrigger(CSettingsProviderTrigger* trigger);
    void SetChangerTrigger(CSettingsChangerTrigger* trigger);
    CSettingsProviderTrigger* GetProviderTrigger();
    CSettingsChangerTrigger* GetChangerTrigger();

    // Set and read by the owner and its triggers only (e.g. while the owner
    // loads or saves the store); the store itself never looks at it.
    std::int32_t GetIoMode() const { return m_ioMode.Get(); }
    void SetIoMode(std::int32_t mode) { m_ioMode.Set(mode); }

private:
    template <typename T, typename Getter, typename Hook>
    std::uint32_t TypedGet(const std::wstring& name, T& value, Getter getter, Hook hook);
    template <typename T, typename Prop, typename Setter, typename Hook>
    std::uint32_t TypedSet(const std::wstring& name, const T& value, Setter setter, Hook hook);

    std::map<std::wstring, tarvell::smartptr::CSharedPtr<CBaseProperty>> m_settings;
    tarvell::sys::CCsWrapper m_cs;
    tarvell::sys::TLockedValue<std::int32_t> m_ioMode{0};
    CSettingsProviderTrigger* m_providerTrigger = nullptr;
    CSettingsChangerTrigger* m_changerTrigger = nullptr;
};

} // namespace tarvell::settings
