#pragma once
// The read interface of a settings store. Each getter returns 0, 318 when
// the name is not held (the out value is then left as it was, unless a read
// trigger replaces it), or the property's refusal (50, or 13 for a double
// that cannot be written as text).
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvell::settings {

class CSettingsProvider {
public:
    virtual ~CSettingsProvider() = default;

    virtual std::uint32_t GetString(const std::wstring& name, std::wstring& value) = 0;
    virtual std::uint32_t GetDouble(const std::wstring& name, double& value) = 0;
    virtual std::uint32_t GetULongLong(const std::wstring& name, std::uint64_t& value) = 0;
    virtual std::uint32_t GetULong(const std::wstring& name, std::uint32_t& value) = 0;
    virtual std::uint32_t GetBool(const std::wstring& name, bool& value) = 0;
    virtual std::uint32_t GetInt(const std::wstring& name, std::int32_t& value) = 0;

    // The number of settings held.
    virtual std::size_t GetCount() = 0;
    // The index-th setting in name order; 318 when index >= GetCount().
    virtual std::uint32_t GetAt(std::size_t index, std::wstring& name, std::int32_t& type) = 0;
};

} // namespace tarvell::settings
