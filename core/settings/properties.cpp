/*
 * Implements the conversions of the property classes. Each method of local::CRefusingProperty
 * returns 50 without touching its argument, so a concrete class overrides only the directions it
 * accepts, and every other call falls through to the refusal. Reads copy or convert the held value
 * into the out argument, and writes replace the held value. Each override returns 0, except the
 * double's text read, which passes on the status of FormatDoubleText.
 */
#include "core/settings/properties.h"

#include <utility>

#include "core/settings/double_text.h"
#include "core/sys/result.h"

namespace tarvell::settings {

using tarvell::sys::kErrNotSupported;
using tarvell::sys::kOk;

namespace local {

std::uint32_t CRefusingProperty::GetString(std::wstring&) const { return kErrNotSupported; }
std::uint32_t CRefusingProperty::GetDouble(double&) const { return kErrNotSupported; }
std::uint32_t CRefusingProperty::GetULongLong(std::uint64_t&) const { return kErrNotSupported; }
std::uint32_t CRefusingProperty::GetULong(std::uint32_t&) const { return kErrNotSupported; }
std::uint32_t CRefusingProperty::GetBool(bool&) const { return kErrNotSupported; }
std::uint32_t CRefusingProperty::GetInt(std::int32_t&) const { return kErrNotSupported; }
std::uint32_t CRefusingProperty::SetString(const std::wstring&) { return kErrNotSupported; }
std::uint32_t CRefusingProperty::SetDouble(double) { return kErrNotSupported; }
std::uint32_t CRefusingProperty::SetULongLong(std::uint64_t) { return kErrNotSupported; }
std::uint32_t CRefusingProperty::SetULong(std::uint32_t) { return kErrNotSupported; }
std::uint32_t CRefusingProperty::SetBool(bool) { return kErrNotSupported; }
std::uint32_t CRefusingProperty::SetInt(std::int32_t) { return kErrNotSupported; }

} // namespace local

// ---- string

CStrProperty::CStrProperty(std::wstring value) : CRefusingProperty(kPropertyString), m_value(std::move(value)) {}

// Only text goes in and out; a number written to a string setting is refused by the base and is
// not turned into text.
std::uint32_t CStrProperty::GetString(std::wstring& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CStrProperty::SetString(const std::wstring& value)
{
    m_value = value;
    return kOk;
}

// ---- double

CDoubleProperty::CDoubleProperty(double value) : CRefusingProperty(kPropertyDouble), m_value(value) {}

// Returns 13 for NaN and infinities but still fills value with "nan", "inf" or "-inf", so a caller
// that ignores the status gets that text.
std::uint32_t CDoubleProperty::GetString(std::wstring& value) const { return FormatDoubleText(m_value, value); }

std::uint32_t CDoubleProperty::GetDouble(double& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CDoubleProperty::GetBool(bool& value) const
{
    value = m_value != 0.0; // a NaN compares unequal, so it reads as true
    return kOk;
}

// The only write a double accepts; an int or bool written to a double setting gets 50.
std::uint32_t CDoubleProperty::SetDouble(double value)
{
    m_value = value;
    return kOk;
}

// ---- unsigned 64-bit

CULongLongProperty::CULongLongProperty(std::uint64_t value) : CRefusingProperty(kPropertyULongLong), m_value(value) {}

std::uint32_t CULongLongProperty::GetString(std::wstring& value) const
{
    value = std::to_wstring(m_value);
    return kOk;
}

std::uint32_t CULongLongProperty::GetDouble(double& value) const
{
    // Above 2^53 not every integer has a double, so large values read back as a neighbouring
    // double; 2^53 + 1, for example, cannot be returned exactly.
    value = static_cast<double>(m_value);
    return kOk;
}

std::uint32_t CULongLongProperty::GetULongLong(std::uint64_t& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CULongLongProperty::GetBool(bool& value) const
{
    value = m_value != 0;
    return kOk;
}

std::uint32_t CULongLongProperty::SetULongLong(std::uint64_t value)
{
    m_value = value;
    return kOk;
}

std::uint32_t CULongLongProperty::SetULong(std::uint32_t value)
{
    m_value = value;
    return kOk;
}

std::uint32_t CULongLongProperty::SetBool(bool value)
{
    m_value = value ? 1 : 0;
    return kOk;
}

std::uint32_t CULongLongProperty::SetInt(std::int32_t value)
{
    // Goes through int64 so the sign is extended: -1 is stored as 18446744073709551615, which
    // GetDouble then reads as about 1.8e19, not -1.
    m_value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return kOk;
}

// ---- unsigned 32-bit

CULongProperty::CULongProperty(std::uint32_t value) : CRefusingProperty(kPropertyULong), m_value(value) {}

std::uint32_t CULongProperty::GetString(std::wstring& value) const
{
    value = std::to_wstring(m_value);
    return kOk;
}

std::uint32_t CULongProperty::GetDouble(double& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CULongProperty::GetULongLong(std::uint64_t& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CULongProperty::GetULong(std::uint32_t& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CULongProperty::GetBool(bool& value) const
{
    value = m_value != 0;
    return kOk;
}

// There is no SetULongLong override, so a 64-bit write is refused even when the value would fit,
// e.g. 5.
std::uint32_t CULongProperty::SetULong(std::uint32_t value)
{
    m_value = value;
    return kOk;
}

std::uint32_t CULongProperty::SetBool(bool value)
{
    m_value = value ? 1 : 0;
    return kOk;
}

std::uint32_t CULongProperty::SetInt(std::int32_t value)
{
    // Keeps the bits: -1 is stored as 4294967295.
    m_value = static_cast<std::uint32_t>(value);
    return kOk;
}

// ---- signed 32-bit

CIntProperty::CIntProperty(std::int32_t value) : CRefusingProperty(kPropertyInt), m_value(value) {}

std::uint32_t CIntProperty::GetString(std::wstring& value) const
{
    value = std::to_wstring(m_value);
    return kOk;
}

std::uint32_t CIntProperty::GetDouble(double& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CIntProperty::GetULongLong(std::uint64_t& value) const
{
    // Sign-extends like CULongLongProperty::SetInt, so -1 reads as 18446744073709551615 here,
    // while GetULong below gives 4294967295.
    value = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_value));
    return kOk;
}

std::uint32_t CIntProperty::GetULong(std::uint32_t& value) const
{
    value = static_cast<std::uint32_t>(m_value);
    return kOk;
}

std::uint32_t CIntProperty::GetBool(bool& value) const
{
    value = m_value != 0;
    return kOk;
}

std::uint32_t CIntProperty::GetInt(std::int32_t& value) const
{
    value = m_value;
    return kOk;
}

// An int setting accepts only int and bool writes; unsigned writes, even of 7, are refused with
// 50.
std::uint32_t CIntProperty::SetBool(bool value)
{
    m_value = value ? 1 : 0;
    return kOk;
}

std::uint32_t CIntProperty::SetInt(std::int32_t value)
{
    m_value = value;
    return kOk;
}

// ---- bool

CBoolProperty::CBoolProperty(bool value) : CRefusingProperty(kPropertyBool), m_value(value) {}

// Written in lowercase. SetString is not overridden, so this text cannot be written back: "true"
// sent to a bool setting gets 50.
std::uint32_t CBoolProperty::GetString(std::wstring& value) const
{
    value = m_value ? L"true" : L"false";
    return kOk;
}

std::uint32_t CBoolProperty::GetDouble(double& value) const
{
    value = m_value ? 1.0 : 0.0;
    return kOk;
}

std::uint32_t CBoolProperty::GetULongLong(std::uint64_t& value) const
{
    value = m_value ? 1 : 0;
    return kOk;
}

std::uint32_t CBoolProperty::GetULong(std::uint32_t& value) const
{
    value = m_value ? 1 : 0;
    return kOk;
}

std::uint32_t CBoolProperty::GetBool(bool& value) const
{
    value = m_value;
    return kOk;
}

std::uint32_t CBoolProperty::GetInt(std::int32_t& value) const
{
    value = m_value ? 1 : 0;
    return kOk;
}

// A bool takes only bool writes; SetInt(1) on it is refused, although GetInt returns 1 or 0.
std::uint32_t CBoolProperty::SetBool(bool value)
{
    m_value = value;
    return kOk;
}

} // namespace tarvell::settings
