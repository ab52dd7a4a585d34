/*
 * Table-driven tests of CSettingsStore, a name-keyed store where each name holds one of six types,
 * fixed by the setter that created it. Reading rows give, for each held type, the value every
 * getter yields, or say that the getter refuses with kErrNotSupported and leaves its out-parameter
 * alone. Writing rows do the same for setters against each held type and are checked afterwards
 * through GetString and GetAt. Further tests cover name order and case, absent names, removal, and
 * the separate io mode.
 */
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/settings_store.h"
#include "core/sys/result.h"

namespace {

using tarvell::settings::CSettingsStore;
using tarvell::sys::kErrNotFound;
using tarvell::sys::kErrNotSupported;

// As a double this rounds up to 2^64, which is why the u64-max row expects 18446744073709551616.0.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
const std::wstring kName = L"Value";

// ---------------------------------------------------------------- reading

// Expected reads of one setting; nullopt: refused with 50, out value untouched.
struct TReadRow {
    const char* label;
    std::function<void(CSettingsStore&)> make;
    // One optional per getter, in the order the loop calls them: GetString, GetDouble,
    // GetULongLong, GetULong, GetBool, GetInt.
    std::optional<std::wstring> str;
    std::optional<double> dbl;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<bool> b;
    std::optional<std::int32_t> i32;
};

// With an expected value, status 0 and that value are required. Without one, the status must be
// kErrNotSupported and the out-parameter must still equal its sentinel, showing that a refused
// read writes nothing.
template <typename T>
void CheckRead(const char* label, const char* getter, std::uint32_t status, const T& got, const T& sentinel,
               const std::optional<T>& expected)
{
    if (expected) {
        EXPECT_EQ(status, 0u) << label << " " << getter;
        EXPECT_EQ(got, *expected) << label << " " << getter;
    } else {
        EXPECT_EQ(status, kErrNotSupported) << label << " " << getter;
        EXPECT_EQ(got, sentinel) << label << " " << getter << " must stay untouched";
    }
}

TEST(SettingsStore, ReadConversionsOfEveryType)
{
    // Each helper returns a maker that creates kName with one setter, which fixes the setting's
    // type.
    const auto str = [](const wchar_t* v) { return [v](CSettingsStore& s) { s.SetString(kName, v); }; };
    const auto dbl = [](double v) { return [v](CSettingsStore& s) { s.SetDouble(kName, v); }; };
    const auto u64 = [](std::uint64_t v) { return [v](CSettingsStore& s) { s.SetULongLong(kName, v); }; };
    const auto u32 = [](std::uint32_t v) { return [v](CSettingsStore& s) { s.SetULong(kName, v); }; };
    const auto i32 = [](std::int32_t v) { return [v](CSettingsStore& s) { s.SetInt(kName, v); }; };
    const auto bln = [](bool v) { return [v](CSettingsStore& s) { s.SetBool(kName, v); }; };
    const std::nullopt_t no = std::nullopt;

    // A string reads only as a string, even when it holds digits. A double reads as its formatted
    // text, as a double and as a bool (nonzero is true), but never as an integer. An unsigned
    // setting reads as decimal text, as the nearest double, as a bool, and as any unsigned type at
    // least as wide. An int reads as every type: u32 keeps its bits, and u64 is sign-extended, so
    // -1 gives the u64 maximum. A bool reads as true or false text and as 1 or 0.
    const TReadRow rows[] = {
        {"string", str(L"abc"), L"abc", no, no, no, no, no},
        {"string of digits is no number", str(L"5"), L"5", no, no, no, no, no},
        {"double 3", dbl(3.0), L"3.", 3.0, no, no, true, no},
        {"double 0", dbl(0.0), L"0.", 0.0, no, no, false, no},
        {"double -0.025", dbl(-0.025), L"-2.5e-002", -0.025, no, no, true, no},
        {"u64 max", u64(kU64Max), L"18446744073709551615", 18446744073709551616.0, kU64Max, no, true, no},
        {"u64 2^53+1 rounds", u64((1ull << 53) + 1), L"9007199254740993", 9007199254740992.0, (1ull << 53) + 1, no,
         true, no},
        {"u64 0", u64(0), L"0", 0.0, 0ull, no, false, no},
        {"u32 max", u32(4294967295u), L"4294967295", 4294967295.0, 4294967295ull, 4294967295u, true, no},
        {"u32 0", u32(0), L"0", 0.0, 0ull, 0u, false, no},
        {"int 5", i32(5), L"5", 5.0, 5ull, 5u, true, 5},
        {"int -1", i32(-1), L"-1", -1.0, kU64Max, 4294967295u, true, -1},
        {"int min", i32(INT_MIN), L"-2147483648", -2147483648.0, 0xFFFFFFFF80000000ull, 0x80000000u, true, INT_MIN},
        {"int 0", i32(0), L"0", 0.0, 0ull, 0u, false, 0},
        {"bool true", bln(true), L"true", 1.0, 1ull, 1u, true, 1},
        {"bool false", bln(false), L"false", 0.0, 0ull, 0u, false, 0},
    };

    // Worked: 2^53+1 = 9007199254740993 lies midway between the doubles 2^53 and 2^53+2, and the
    // tie goes to the even one, 9007199254740992. INT_MIN reads as 0xFFFFFFFF80000000 in u64 and
    // as 0x80000000 in u32.
    for (const auto& row : rows) {
        CSettingsStore store;
        row.make(store);

        // No row expects any of these sentinels, so an untouched out-parameter is always
        // detectable.
        std::wstring s = L"sentinel";
        CheckRead(row.label, "GetString", store.GetString(kName, s), s, std::wstring(L"sentinel"), row.str);
        double d = 42.5;
        CheckRead(row.label, "GetDouble", store.GetDouble(kName, d), d, 42.5, row.dbl);
        std::uint64_t q = 42;
        CheckRead(row.label, "GetULongLong", store.GetULongLong(kName, q), q, std::uint64_t{42}, row.u64);
        std::uint32_t u = 42;
        CheckRead(row.label, "GetULong", store.GetULong(kName, u), u, std::uint32_t{42}, row.u32);
        // The sentinel of a bool must differ from the expected value to show
        // that a refusal leaves it alone; both values are tried.
        for (const bool sentinel : {false, true}) {
            bool b = sentinel;
            CheckRead(row.label, "GetBool", store.GetBool(kName, b), b, sentinel, row.b);
        }
        std::int32_t i = 42;
        CheckRead(row.label, "GetInt", store.GetInt(kName, i), i, std::int32_t{42}, row.i32);
    }
}

// NaN counts as nonzero for GetBool. GetString returns kErrInvalidData, as FormatDoubleText does
// for NaN, yet still writes the text nan.
TEST(SettingsStore, NanDoubleReadsAsTrueAndHasNoNumberText)
{
    CSettingsStore store;
    store.SetDouble(kName, std::nan(""));
    bool b = false;
    EXPECT_EQ(store.GetBool(kName, b), 0u);
    EXPECT_TRUE(b);
    std::wstring text;
    EXPECT_EQ(store.GetString(kName, text), tarvell::sys::kErrInvalidData);
    EXPECT_EQ(text, L"nan");
}

// ---------------------------------------------------------------- writing

struct TWriteRow {
    const char* label;
    std::function<void(CSettingsStore&)> make;
    // The type code the setting must keep; the rows pair 1 string, 2 double, 3 u64, 4 u32, 5 int
    // and 6 bool.
    std::int32_t type;
    std::function<std::uint32_t(CSettingsStore&)> write;
    std::uint32_t status;
    const wchar_t* after; // the setting's text after the write
};

TEST(SettingsStore, WriteConversionsOfEveryType)
{
    // Each maker stores a known old value, whose text (old, 2.5, 9 or false) is what a refused
    // write must leave behind.
    const auto str = [](CSettingsStore& s) { s.SetString(kName, L"old"); };
    const auto dbl = [](CSettingsStore& s) { s.SetDouble(kName, 2.5); };
    const auto u64 = [](CSettingsStore& s) { s.SetULongLong(kName, 9); };
    const auto u32 = [](CSettingsStore& s) { s.SetULong(kName, 9); };
    const auto i32 = [](CSettingsStore& s) { s.SetInt(kName, 9); };
    const auto bln = [](CSettingsStore& s) { s.SetBool(kName, false); };

    const auto setStr = [](const wchar_t* v) { return [v](CSettingsStore& s) { return s.SetString(kName, v); }; };
    const auto setDbl = [](double v) { return [v](CSettingsStore& s) { return s.SetDouble(kName, v); }; };
    const auto setU64 = [](std::uint64_t v) { return [v](CSettingsStore& s) { return s.SetULongLong(kName, v); }; };
    const auto setU32 = [](std::uint32_t v) { return [v](CSettingsStore& s) { return s.SetULong(kName, v); }; };
    const auto setI32 = [](std::int32_t v) { return [v](CSettingsStore& s) { return s.SetInt(kName, v); }; };
    const auto setBln = [](bool v) { return [v](CSettingsStore& s) { return s.SetBool(kName, v); }; };
    const std::uint32_t no = kErrNotSupported;

    // A string, double or bool setting accepts only its own setter. A u64 takes u64, u32
    // zero-extended, int sign-extended, and bool as 1 or 0. A u32 takes u32, bool, and int with
    // the same bits, but not u64. An int takes only int and bool. Every refusal returns
    // kErrNotSupported.
    const TWriteRow rows[] = {
        {"string <- string", str, 1, setStr(L"new"), 0, L"new"},
        {"string <- double", str, 1, setDbl(1.5), no, L"old"},
        {"string <- u64", str, 1, setU64(7), no, L"old"},
        {"string <- u32", str, 1, setU32(7), no, L"old"},
        {"string <- bool", str, 1, setBln(true), no, L"old"},
        {"string <- int", str, 1, setI32(7), no, L"old"},

        {"double <- double", dbl, 2, setDbl(0.25), 0, L"0.25"},
        {"double <- string", dbl, 2, setStr(L"1"), no, L"2.5"},
        {"double <- u64", dbl, 2, setU64(7), no, L"2.5"},
        {"double <- u32", dbl, 2, setU32(7), no, L"2.5"},
        {"double <- bool", dbl, 2, setBln(true), no, L"2.5"},
        {"double <- int", dbl, 2, setI32(7), no, L"2.5"},

        {"u64 <- u64", u64, 3, setU64(kU64Max), 0, L"18446744073709551615"},
        {"u64 <- u32 zero-extends", u64, 3, setU32(4294967295u), 0, L"4294967295"},
        {"u64 <- bool true", u64, 3, setBln(true), 0, L"1"},
        {"u64 <- bool false", u64, 3, setBln(false), 0, L"0"},
        {"u64 <- int sign-extends", u64, 3, setI32(-1), 0, L"18446744073709551615"},
        {"u64 <- string", u64, 3, setStr(L"1"), no, L"9"},
        {"u64 <- double", u64, 3, setDbl(1.0), no, L"9"},

        {"u32 <- u32", u32, 4, setU32(4294967295u), 0, L"4294967295"},
        {"u32 <- bool true", u32, 4, setBln(true), 0, L"1"},
        {"u32 <- int -1 same bits", u32, 4, setI32(-1), 0, L"4294967295"},
        {"u32 <- int min same bits", u32, 4, setI32(INT_MIN), 0, L"2147483648"},
        {"u32 <- u64", u32, 4, setU64(1), no, L"9"},
        {"u32 <- string", u32, 4, setStr(L"1"), no, L"9"},
        {"u32 <- double", u32, 4, setDbl(1.0), no, L"9"},

        {"int <- int", i32, 5, setI32(-7), 0, L"-7"},
        {"int <- bool true", i32, 5, setBln(true), 0, L"1"},
        {"int <- bool false", i32, 5, setBln(false), 0, L"0"},
        {"int <- u32", i32, 5, setU32(1), no, L"9"},
        {"int <- u64", i32, 5, setU64(1), no, L"9"},
        {"int <- string", i32, 5, setStr(L"1"), no, L"9"},
        {"int <- double", i32, 5, setDbl(1.0), no, L"9"},

        {"bool <- bool", bln, 6, setBln(true), 0, L"true"},
        {"bool <- int", bln, 6, setI32(1), no, L"false"},
        {"bool <- u32", bln, 6, setU32(1), no, L"false"},
        {"bool <- u64", bln, 6, setU64(1), no, L"false"},
        {"bool <- string", bln, 6, setStr(L"true"), no, L"false"},
        {"bool <- double", bln, 6, setDbl(1.0), no, L"false"},
    };

    for (const auto& row : rows) {
        CSettingsStore store;
        row.make(store);
        EXPECT_EQ(row.write(store), row.status) << row.label;
        std::wstring text;
        EXPECT_EQ(store.GetString(kName, text), 0u) << row.label;
        EXPECT_EQ(text, row.after) << row.label;
        // The type of a held setting never changes.
        std::wstring name;
        std::int32_t type = 0;
        // Index 0 is the only setting; its type code must still be the maker's, whether the write
        // was taken or refused.
        ASSERT_EQ(store.GetAt(0, name, type), 0u) << row.label;
        EXPECT_EQ(type, row.type) << row.label;
        EXPECT_EQ(store.GetCount(), 1u) << row.label;
    }
}

// Names were added as s d q u i b, but GetAt reports them sorted by name, each with the type of
// the setter that created it.
TEST(SettingsStore, NewNameTakesTheSettersType)
{
    CSettingsStore store;
    EXPECT_EQ(store.SetString(L"s", L"x"), 0u);
    EXPECT_EQ(store.SetDouble(L"d", 1.0), 0u);
    EXPECT_EQ(store.SetULongLong(L"q", 1), 0u);
    EXPECT_EQ(store.SetULong(L"u", 1), 0u);
    EXPECT_EQ(store.SetInt(L"i", 1), 0u);
    EXPECT_EQ(store.SetBool(L"b", true), 0u);

    // Name order: b d i q s u.
    const std::pair<const wchar_t*, std::int32_t> expected[] = {{L"b", 6}, {L"d", 2}, {L"i", 5},
                                                                {L"q", 3}, {L"s", 1}, {L"u", 4}};
    ASSERT_EQ(store.GetCount(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        std::wstring name;
        std::int32_t type = 0;
        ASSERT_EQ(store.GetAt(i, name, type), 0u);
        EXPECT_EQ(name, expected[i].first);
        EXPECT_EQ(type, expected[i].second);
    }
}

// Names sort by wchar_t code unit, so B (0x42) comes before a (0x61) and b. Lookup is exact, so A
// finds nothing while B finds 3.
TEST(SettingsStore, NamesAreCaseSensitiveInCodeUnitOrder)
{
    CSettingsStore store;
    store.SetInt(L"b", 1);
    store.SetInt(L"a", 2);
    store.SetInt(L"B", 3);
    std::wstring name;
    std::int32_t type = 0;
    ASSERT_EQ(store.GetAt(0, name, type), 0u);
    EXPECT_EQ(name, L"B");
    ASSERT_EQ(store.GetAt(1, name, type), 0u);
    EXPECT_EQ(name, L"a");
    std::int32_t v = 0;
    EXPECT_EQ(store.GetInt(L"A", v), kErrNotFound);
    EXPECT_EQ(store.GetInt(L"B", v), 0u);
    EXPECT_EQ(v, 3);
}

// Every getter on an absent name returns kErrNotFound and leaves its out-parameter as it was.
TEST(SettingsStore, NamesNotHeld)
{
    CSettingsStore store;
    store.SetInt(L"held", 1);

    std::wstring s = L"keep";
    double d = 1.5;
    std::uint64_t q = 7;
    std::uint32_t u = 7;
    bool b = true;
    std::int32_t i = 7;
    EXPECT_EQ(store.GetString(L"missing", s), kErrNotFound);
    EXPECT_EQ(store.GetDouble(L"missing", d), kErrNotFound);
    EXPECT_EQ(store.GetULongLong(L"missing", q), kErrNotFound);
    EXPECT_EQ(store.GetULong(L"missing", u), kErrNotFound);
    EXPECT_EQ(store.GetBool(L"missing", b), kErrNotFound);
    EXPECT_EQ(store.GetInt(L"missing", i), kErrNotFound);
    EXPECT_EQ(s, L"keep");
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(q, 7u);
    EXPECT_EQ(u, 7u);
    EXPECT_TRUE(b);
    EXPECT_EQ(i, 7);

    EXPECT_EQ(store.Remove(L"missing"), kErrNotFound);
    std::wstring name = L"keep";
    std::int32_t type = 99;
    // Index 1 is past the one held setting, so GetAt fails and leaves name and type untouched.
    EXPECT_EQ(store.GetAt(1, name, type), kErrNotFound);
    EXPECT_EQ(name, L"keep");
    EXPECT_EQ(type, 99);

    EXPECT_EQ(store.Remove(L"held"), 0u);
    EXPECT_EQ(store.GetInt(L"held", i), kErrNotFound);
    EXPECT_EQ(store.GetAt(0, name, type), kErrNotFound);

    // A removed name may come back with another type.
    EXPECT_EQ(store.SetString(L"held", L"text"), 0u);
    EXPECT_EQ(store.GetString(L"held", s), 0u);
    EXPECT_EQ(s, L"text");

    store.SetBool(L"other", true);
    EXPECT_EQ(store.RemoveAll(), 0u);
    EXPECT_EQ(store.GetCount(), 0u);
    EXPECT_EQ(store.GetString(L"held", s), kErrNotFound);
}

// The io mode starts at 0 and is kept apart from the settings, so neither adding a setting nor
// RemoveAll changes it.
TEST(SettingsStore, IoModeBelongsToTheOwner)
{
    CSettingsStore store;
    EXPECT_EQ(store.GetIoMode(), 0);
    store.SetIoMode(100);
    store.SetInt(L"x", 1);
    store.RemoveAll();
    EXPECT_EQ(store.GetIoMode(), 100);
}

} // namespace
