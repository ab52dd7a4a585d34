#pragma once
// The write interface of a settings store. A setter returns 0 when it created
// the setting with its own type, else the status of the held property, whose
// type never changes (50 when it cannot take the value; nothing changes then).
#include <cstdint>
#include <string>

namespace tarvell::settings {

class CSettingsChanger {
public:
    virtual ~CSettingsChanger() = default;

    virtual std::uint32_t SetString(const std::wstring& name, const std::wstring& value) = 0;
    virtual std::uint32_t SetDouble(const std::wstring& name, double value) = 0;
    virtual std::uint32_t SetULongLong(const std::wstring& name, std::uint64_t value) = 0;
    virtual std::uint32_t SetULong(const std::wstring& name, std::uint32_t value) = 0;
    virtual std::uint32_t SetBool(const std::wstring& name, bool value) = 0;
    virtual std::uint32_t SetInt(const std::wstring& name, std::int32_t value) = 0;

    // 0, or 318 when the name is not held.
    virtual std::uint32_t Remove(const std::wstring& name) = 0;
    // Empties the store; 0.
    virtual std::uint32_t RemoveAll() = 0;
};

} // namespace tarvell::settings
