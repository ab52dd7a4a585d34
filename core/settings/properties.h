/*
 * Declares the six concrete property classes, each holding one value of its own type, over
 * local::CRefusingProperty, which overrides every read and write of CBaseProperty with a refusal.
 * A concrete class redeclares only the conversions its row of the tables allows. Any method it
 * leaves out falls through to the base and returns 50 without touching its argument or its value.
 * Each constructor passes its type id to the base, where it cannot change, and the default value
 * is an empty string, zero or false.
 */
#pragma once
// The six property classes of a settings store. Each converts what its type
// allows on reading and writing and refuses everything else with 50:
//
//  read as:   string  double  u64     u32     bool    int
//  string     text    -       -       -       -       -
//  double     text*   value   -       -       !=0     -      (* double_text.h)
//  u64        digits  value   value   -       !=0     -
//  u32        digits  value   zero-x  value   !=0     -
//  int        digits  value   sign-x  bits    !=0     value
//  bool       "true"/"false", 1.0/0.0, 1, 1, value, 1
//
//  written:   string  double  u64     u32     bool    int
//  string     stored  -       -       -       -       -
//  double     -       stored  -       -       -       -
//  u64        -       -       stored  zero-x  1/0     sign-x
//  u32        -       -       -       stored  1/0     bits
//  int        -       -       -       -       1/0     stored
//  bool       -       -       -       -       stored  -
#include <cstdint>
#include <string>

#include "core/settings/base_property.h"

namespace tarvell::settings {

namespace local {

// Refuses every conversion; the concrete classes override what they allow.
class CRefusingProperty : public CBaseProperty {
public:
    using CBaseProperty::CBaseProperty;

    // Each of these returns 50 and leaves its argument alone.
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t GetDouble(double& value) const override;
    std::uint32_t GetULongLong(std::uint64_t& value) const override;
    std::uint32_t GetULong(std::uint32_t& value) const override;
    std::uint32_t GetBool(bool& value) const override;
    std::uint32_t GetInt(std::int32_t& value) const override;

    std::uint32_t SetString(const std::wstring& value) override;
    std::uint32_t SetDouble(double value) override;
    std::uint32_t SetULongLong(std::uint64_t value) override;
    std::uint32_t SetULong(std::uint32_t value) override;
    std::uint32_t SetBool(bool value) override;
    std::uint32_t SetInt(std::int32_t value) override;
};

} // namespace local

// Text only: reads and writes of any other type are refused, so a number kept here must be written
// as text by the caller.
class CStrProperty : public local::CRefusingProperty {
public:
    explicit CStrProperty(std::wstring value = {});
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t SetString(const std::wstring& value) override;

private:
    std::wstring m_value;
};

// Reads as text through FormatDoubleText, which returns 13 for NaN and infinities. As a bool it is
// true for any nonzero value, NaN included. It takes only double writes.
class CDoubleProperty : public local::CRefusingProperty {
public:
    explicit CDoubleProperty(double value = 0.0);
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t GetDouble(double& value) const override;
    std::uint32_t GetBool(bool& value) const override;
    std::uint32_t SetDouble(double value) override;

private:
    // May hold NaN or an infinity, since SetDouble stores any value it is given.
    double m_value;
};

// Accepts writes of every integer type and of bool, widening each to 64 bits; only text and double
// writes are refused.
class CULongLongProperty : public local::CRefusingProperty {
public:
    explicit CULongLongProperty(std::uint64_t value = 0);
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t GetDouble(double& value) const override;
    std::uint32_t GetULongLong(std::uint64_t& value) const override;
    std::uint32_t GetBool(bool& value) const override;
    std::uint32_t SetULongLong(std::uint64_t value) override;
    std::uint32_t SetULong(std::uint32_t value) override;
    std::uint32_t SetBool(bool value) override;
    std::uint32_t SetInt(std::int32_t value) override;

private:
    std::uint64_t m_value;
};

// Takes u32, bool and int writes but not u64 writes, whatever the value, so no write can overflow
// its 32 bits.
class CULongProperty : public local::CRefusingProperty {
public:
    explicit CULongProperty(std::uint32_t value = 0);
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t GetDouble(double& value) const override;
    std::uint32_t GetULongLong(std::uint64_t& value) const override;
    std::uint32_t GetULong(std::uint32_t& value) const override;
    std::uint32_t GetBool(bool& value) const override;
    std::uint32_t SetULong(std::uint32_t value) override;
    std::uint32_t SetBool(bool value) override;
    std::uint32_t SetInt(std::int32_t value) override;

private:
    std::uint32_t m_value;
};

// The only integer class that reads as int. Its writes are limited to int and bool, so unsigned
// values cannot reach it.
class CIntProperty : public local::CRefusingProperty {
public:
    explicit CIntProperty(std::int32_t value = 0);
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t GetDouble(double& value) const override;
    std::uint32_t GetULongLong(std::uint64_t& value) const override;
    std::uint32_t GetULong(std::uint32_t& value) const override;
    std::uint32_t GetBool(bool& value) const override;
    std::uint32_t GetInt(std::int32_t& value) const override;
    std::uint32_t SetBool(bool value) override;
    std::uint32_t SetInt(std::int32_t value) override;

private:
    std::int32_t m_value;
};

// Readable as every type but writable only as bool; its integer reads give 1 or 0.
class CBoolProperty : public local::CRefusingProperty {
public:
    explicit CBoolProperty(bool value = false);
    std::uint32_t GetString(std::wstring& value) const override;
    std::uint32_t GetDouble(double& value) const override;
    std::uint32_t GetULongLong(std::uint64_t& value) const override;
    std::uint32_t GetULong(std::uint32_t& value) const override;
    std::uint32_t GetBool(bool& value) const override;
    std::uint32_t GetInt(std::int32_t& value) const override;
    std::uint32_t SetBool(bool value) override;

private:
    bool m_value;
};

} // namespace tarvell::settings
