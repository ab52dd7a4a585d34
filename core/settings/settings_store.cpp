/*
 * Implements the store's getters and setters through two templates. Each template takes the
 * property's typed member function and the trigger's hook as member pointers. TypedGet finds the
 * name and reads the property under m_cs, then calls the provider hook after releasing the lock.
 * TypedSet calls the changer hook first; then, under the lock, it either creates a property of the
 * written type or hands the value to the existing property. Trigger pointers are copied under the
 * lock and called without it, so a hook may re-enter the store.
 */
#include "core/settings/settings_store.h"

#include <iterator>
#include <mutex>
#include <utility>

#include "core/settings/properties.h"
#include "core/sys/result.h"

namespace tarvell::settings {

template <typename T, typename Getter, typename Hook>
std::uint32_t CSettingsStore::TypedGet(const std::wstring& name, T& value, Getter getter, Hook hook)
{
    // A name that is not in the map returns this status with value untouched, and the trigger
    // below still sees that untouched value.
    std::uint32_t status = tarvell::sys::kErrNotFound;
    CSettingsProviderTrigger* trigger = nullptr;
    {
        std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
        const auto it = m_settings.find(name);
        if (it != m_settings.end())
            status = ((*it->second).*getter)(value);
        // Copied while locked and called after the lock is released, so a SetProviderTrigger that
        // races with this read can still leave the old trigger being called.
        trigger = m_providerTrigger;
    }
    if (trigger != nullptr) {
        // Starting from the current value means a hook that returns true without writing
        // replacement leaves the result unchanged.
        T replacement = value;
        if ((trigger->*hook)(name, value, replacement))
            value = std::move(replacement);
    }
    // Only the property's getter sets the status; the hook's answer never changes it.
    return status;
}

template <typename T, typename Prop, typename Setter, typename Hook>
std::uint32_t CSettingsStore::TypedSet(const std::wstring& name, const T& value, Setter setter, Hook hook)
{
    CSettingsChangerTrigger* trigger = GetChangerTrigger();
    // The hook receives the caller's value, and only its replacement, when the hook accepts it, is
    // what gets stored.
    T stored = value;
    if (trigger != nullptr) {
        T replacement = value;
        if ((trigger->*hook)(name, value, replacement))
            stored = std::move(replacement);
    }

    // Find and insert happen under one lock hold, so two threads setting the same new name create
    // one property and the second goes through its setter.
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    const auto it = m_settings.find(name);
    if (it == m_settings.end()) {
        // A new name takes the type of this first write: after SetInt(L"x", 5), a later
        // SetString(L"x", ...) reaches the int property's SetString, which converts or refuses.
        m_settings.emplace(name, tarvell::smartptr::CSharedPtr<CBaseProperty>(new Prop(stored)));
        return tarvell::sys::kOk;
    }
    return ((*it->second).*setter)(stored);
}

std::uint32_t CSettingsStore::GetString(const std::wstring& name, std::wstring& value)
{
    return TypedGet(name, value, &CBaseProperty::GetString, &CSettingsProviderTrigger::OnGetString);
}

std::uint32_t CSettingsStore::GetDouble(const std::wstring& name, double& value)
{
    return TypedGet(name, value, &CBaseProperty::GetDouble, &CSettingsProviderTrigger::OnGetDouble);
}

std::uint32_t CSettingsStore::GetULongLong(const std::wstring& name, std::uint64_t& value)
{
    return TypedGet(name, value, &CBaseProperty::GetULongLong, &CSettingsProviderTrigger::OnGetULongLong);
}

std::uint32_t CSettingsStore::GetULong(const std::wstring& name, std::uint32_t& value)
{
    return TypedGet(name, value, &CBaseProperty::GetULong, &CSettingsProviderTrigger::OnGetULong);
}

std::uint32_t CSettingsStore::GetBool(const std::wstring& name, bool& value)
{
    return TypedGet(name, value, &CBaseProperty::GetBool, &CSettingsProviderTrigger::OnGetBool);
}

std::uint32_t CSettingsStore::GetInt(const std::wstring& name, std::int32_t& value)
{
    return TypedGet(name, value, &CBaseProperty::GetInt, &CSettingsProviderTrigger::OnGetInt);
}

std::size_t CSettingsStore::GetCount()
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    return m_settings.size();
}

std::uint32_t CSettingsStore::GetAt(std::size_t index, std::wstring& name, std::int32_t& type)
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    // Checked again under the lock, since the map can shrink between a caller's GetCount and this
    // call.
    if (index >= m_settings.size())
        return tarvell::sys::kErrNotFound;
    // Map iterators step one at a time, so this costs index steps and enumerating every setting
    // through GetAt is quadratic.
    const auto it = std::next(m_settings.begin(), static_cast<std::ptrdiff_t>(index));
    name = it->first;
    type = it->second->GetType();
    return tarvell::sys::kOk;
}

std::uint32_t CSettingsStore::SetString(const std::wstring& name, const std::wstring& value)
{
    return TypedSet<std::wstring, CStrProperty>(name, value, &CBaseProperty::SetString,
                                                &CSettingsChangerTrigger::OnSetString);
}

std::uint32_t CSettingsStore::SetDouble(const std::wstring& name, double value)
{
    return TypedSet<double, CDoubleProperty>(name, value, &CBaseProperty::SetDouble,
                                             &CSettingsChangerTrigger::OnSetDouble);
}

std::uint32_t CSettingsStore::SetULongLong(const std::wstring& name, std::uint64_t value)
{
    return TypedSet<std::uint64_t, CULongLongProperty>(name, value, &CBaseProperty::SetULongLong,
                                                       &CSettingsChangerTrigger::OnSetULongLong);
}

std::uint32_t CSettingsStore::SetULong(const std::wstring& name, std::uint32_t value)
{
    return TypedSet<std::uint32_t, CULongProperty>(name, value, &CBaseProperty::SetULong,
                                                   &CSettingsChangerTrigger::OnSetULong);
}

std::uint32_t CSettingsStore::SetBool(const std::wstring& name, bool value)
{
    return TypedSet<bool, CBoolProperty>(name, value, &CBaseProperty::SetBool, &CSettingsChangerTrigger::OnSetBool);
}

std::uint32_t CSettingsStore::SetInt(const std::wstring& name, std::int32_t value)
{
    return TypedSet<std::int32_t, CIntProperty>(name, value, &CBaseProperty::SetInt,
                                                &CSettingsChangerTrigger::OnSetInt);
}

std::uint32_t CSettingsStore::Remove(const std::wstring& name)
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    const auto it = m_settings.find(name);
    if (it == m_settings.end())
        return tarvell::sys::kErrNotFound;
    m_settings.erase(it);
    return tarvell::sys::kOk;
}

std::uint32_t CSettingsStore::RemoveAll()
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    m_settings.clear();
    return tarvell::sys::kOk;
}

void CSettingsStore::SetProviderTrigger(CSettingsProviderTrigger* trigger)
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    // A getter that already copied the old pointer may still call it after this returns.
    m_providerTrigger = trigger;
}

void CSettingsStore::SetChangerTrigger(CSettingsChangerTrigger* trigger)
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    m_changerTrigger = trigger;
}

CSettingsProviderTrigger* CSettingsStore::GetProviderTrigger()
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    return m_providerTrigger;
}

CSettingsChangerTrigger* CSettingsStore::GetChangerTrigger()
{
    std::lock_guard<tarvell::sys::CCsWrapper> g(m_cs);
    return m_changerTrigger;
}

} // namespace tarvell::settings
