#include "download/http/http_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarvell::http::CHttpHeaders;

namespace {

std::vector<std::wstring> Dump(const CHttpHeaders& h)
{
    std::vector<std::wstring> out;
    for (std::int32_t i = 0; i < h.GetCount(); ++i) {
        std::wstring n, v;
        EXPECT_EQ(h.GetAt(i, n, v), 0u);
        out.push_back(n + L"=" + v);
    }
    return out;
}

TEST(HttpHeaders, OrderByNameThenByArrival)
{
    CHttpHeaders h;
    h.Add(L"b", L"1");
    h.Add(L"a", L"2");
    h.Add(L"B", L"3");  // capitals sort before small letters
    h.Add(L"b", L"0");  // equal names keep arrival order
    h.Add(L"ab", L"4"); // a prefix sorts first
    h.Add(L"b", L"1");  // an identical pair is not added again
    EXPECT_EQ(Dump(h), (std::vector<std::wstring>{L"B=3", L"a=2", L"ab=4", L"b=1", L"b=0"}));

    std::wstring v = L"untouched";
    EXPECT_EQ(h.GetValue(L"b", v), 0u);
    EXPECT_EQ(v, L"1"); // the first added
    v = L"untouched";
    EXPECT_EQ(h.GetValue(L"A", v), 318u);
    EXPECT_EQ(v, L"untouched");
}

TEST(HttpHeaders, OrderIsThatOfUtf16CodeUnits)
{
    // U+10000 is a surrogate pair in UTF-16 and so sorts before U+FF01.
    CHttpHeaders h;
    h.Add(L"\xFF01", L"x");
    h.Add(std::wstring(1, static_cast<wchar_t>(0x10000)), L"y");
    std::wstring n;
    ASSERT_EQ(h.GetNameAt(0, n), 0u);
    EXPECT_EQ(n, std::wstring(1, static_cast<wchar_t>(0x10000)));
}

TEST(HttpHeaders, RemoveAndIndexes)
{
    CHttpHeaders h;
    h.Add(L"B", L"b");
    h.Add(L"A", L"a");
    h.Add(L"Range", L"bytes=0-1");

    EXPECT_EQ(h.Remove(L"range"), 318u); // names are case-sensitive
    EXPECT_EQ(h.GetCount(), 3);

    std::wstring n = L"-", v = L"-";
    for (std::int32_t bad : {-1, 3, 100}) {
        EXPECT_EQ(h.GetAt(bad, n, v), 318u) << bad;
        EXPECT_EQ(h.GetNameAt(bad, n), 318u) << bad;
        EXPECT_EQ(h.GetValueAt(bad, v), 318u) << bad;
        EXPECT_EQ(h.RemoveAt(bad), 318u) << bad;
    }
    EXPECT_EQ(n, L"-");
    EXPECT_EQ(v, L"-");

    EXPECT_EQ(h.RemoveAt(0), 0u); // A, the first in name order
    EXPECT_EQ(Dump(h), (std::vector<std::wstring>{L"B=b", L"Range=bytes=0-1"}));
    EXPECT_EQ(h.GetValueAt(1, v), 0u);
    EXPECT_EQ(v, L"bytes=0-1");

    h.Add(L"B", L"c");
    EXPECT_EQ(h.Remove(L"B"), 0u); // every pair of the name
    EXPECT_EQ(h.GetCount(), 1);
    EXPECT_EQ(h.Reserved(), 0u);
    h.RemoveAll();
    EXPECT_EQ(h.GetCount(), 0);
}

// A pair read by index is the one at that place now, whatever was read or
// changed before: reads in turn, backwards, and between changes anywhere.
TEST(HttpHeaders, IndexesFollowEveryChange)
{
    CHttpHeaders h;
    for (const wchar_t* n : {L"b", L"d", L"f"})
        h.Add(n, L"1");
    const auto at = [&](std::int32_t i) {
        std::wstring n, v;
        return h.GetAt(i, n, v) == 0 ? n + L"=" + v : L"-";
    };
    const auto name = [&](std::int32_t i) {
        std::wstring n;
        return h.GetNameAt(i, n) == 0 ? n : L"-";
    };
    EXPECT_EQ(at(2), L"f=1");
    EXPECT_EQ(at(1), L"d=1");
    h.Add(L"c", L"1");          // before the pair read last
    EXPECT_EQ(at(1), L"c=1");
    EXPECT_EQ(at(2), L"d=1");
    h.Add(L"d", L"0");          // after it
    EXPECT_EQ(at(3), L"d=0");
    h.Add(L"d", L"1");          // held already: nothing moves
    EXPECT_EQ(at(4), L"f=1");
    EXPECT_EQ(h.RemoveAt(2), 0u); // d=1, the one read before
    EXPECT_EQ(name(2), L"d");
    EXPECT_EQ(at(2), L"d=0");
    EXPECT_EQ(h.Remove(L"c"), 0u);
    EXPECT_EQ(at(1), L"d=0");
    EXPECT_EQ(at(3), L"-");
    h.Add(L"d", L"1");          // removed before, so added again, last of its name
    EXPECT_EQ(Dump(h), (std::vector<std::wstring>{L"b=1", L"d=0", L"d=1", L"f=1"}));
    h.RemoveAll();
    EXPECT_EQ(at(0), L"-");
    h.Add(L"a", L"1");
    EXPECT_EQ(at(0), L"a=1");
}

TEST(HttpHeaders, Append)
{
    CHttpHeaders from;
    from.Add(L"X", L"1");
    from.Add(L"Y", L"2");
    CHttpHeaders to;
    to.Add(L"X", L"1");
    to.Add(L"X", L"0");
    EXPECT_EQ(to.Append(&from), 0u);
    EXPECT_EQ(Dump(to), (std::vector<std::wstring>{L"X=1", L"X=0", L"Y=2"}));
    EXPECT_EQ(to.Append(nullptr), 0u);
    CHttpHeaders empty;
    EXPECT_EQ(to.Append(&empty), 0u);
    EXPECT_EQ(to.GetCount(), 3);
}

} // namespace
