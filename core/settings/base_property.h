#pragma once
// One typed value of a settings store. Properties live only inside a
// CSettingsStore and are reached under its lock, so they carry no lock.
#include <cstdint>
#include <string>

namespace tarvell::settings {

// Type ids of the six property classes.
enum TPropertyType : std::int32_t {
    kPropertyString = 1,
    kPropertyDouble = 2,
    kPropertyULongLong = 3,
    kPropertyULong = 4,
    kPropertyInt = 5,
    kPropertyBool = 6,
};

// Every operation returns 0, 50 when the conversion is not supported, or 13
// when a double could not be written as text. A refused read leaves the out
// value untouched; a refused write leaves the property unchanged.
class CBaseProperty {
public:
    explicit CBaseProperty(std::int32_t type) : m_type(type) {}
    CBaseProperty(const CBaseProperty&) = delete;
    CBaseProperty& operator=(const CBaseProperty&) = delete;
    virtual ~CBaseProperty() = default;

    virtual std::uint32_t GetString(std::wstring& value) const = 0;
    virtual std::uint32_t GetDouble(double& value) const = 0;
    virtual std::uint32_t GetULongLong(std::uint64_t& value) const = 0;
    virtual std::uint32_t GetULong(std::uint32_t& value) const = 0;
    virtual std::uint32_t GetBool(bool& value) const = 0;
    virtual std::uint32_t GetInt(std::int32_t& value) const = 0;

    virtual std::uint32_t SetString(const std::wstring& value) = 0;
    virtual std::uint32_t SetDouble(double value) = 0;
    virtual std::uint32_t SetULongLong(std::uint64_t value) = 0;
    virtual std::uint32_t SetULong(std::uint32_t value) = 0;
    virtual std::uint32_t SetBool(bool value) = 0;
    virtual std::uint32_t SetInt(std::int32_t value) = 0;

    std::int32_t GetType() const { return m_type; }

private:
    const std::int32_t m_type;
};

} // namespace tarvell::settings
