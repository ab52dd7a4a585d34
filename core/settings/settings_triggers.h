#pragma once
// Hooks that may replace a value on its way out of (provider trigger) or into
// (changer trigger) a settings store. The store calls them outside its lock,
// on the caller's thread, so a hook may read and write the same store.
// A hook returns true to use its replacement instead of the value.
#include <cstdint>
#include <string>

namespace tarvell::settings {

class CSettingsProviderTrigger {
public:
    virtual ~CSettingsProviderTrigger() = default;

    virtual bool OnGetString(const std::wstring& name, const std::wstring& value, std::wstring& replacement)
    {
        return false;
    }
    virtual bool OnGetDouble(const std::wstring& name, double value, double& replacement) { return false; }
    virtual bool OnGetULongLong(const std::wstring& name, std::uint64_t value, std::uint64_t& replacement)
    {
        return false;
    }
    virtual bool OnGetULong(const std::wstring& name, std::uint32_t value, std::uint32_t& replacement)
    {
        return false;
    }
    virtual bool OnGetBool(const std::wstring& name, bool value, bool& replacement) { return false; }
    virtual bool OnGetInt(const std::wstring& name, std::int32_t value, std::int32_t& replacement) { return false; }
};

class CSettingsChangerTrigger {
public:
    virtual ~CSettingsChangerTrigger() = default;

    virtual bool OnSetString(const std::wstring& name, const std::wstring& value, std::wstring& replacement)
    {
        return false;
    }
    virtual bool OnSetDouble(const std::wstring& name, double value, double& replacement) { return false; }
    virtual bool OnSetULongLong(const std::wstring& name, std::uint64_t value, std::uint64_t& replacement)
    {
        return false;
    }
    virtual bool OnSetULong(const std::wstring& name, std::uint32_t value, std::uint32_t& replacement)
    {
        return false;
    }
    virtual bool OnSetBool(const std::wstring& name, bool value, bool& replacement) { return false; }
    virtual bool OnSetInt(const std::wstring& name, std::int32_t value, std::int32_t& replacement) { return false; }
};

} // namespace tarvell::settings
