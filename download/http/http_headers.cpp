/*
 * Keeps a header list as a multimap ordered by UTF-16 code units, alongside a set of its iterators
 * ordered by name and then value. The set lets Add spot an exact duplicate without walking every
 * value of a name. Each change updates map and set together under the map's lock and clears the
 * cached position that index reads walk on from.
 */
#include "download/http/http_headers.h"

#include <iterator>
#include <mutex>

#include "core/sys/result.h"

namespace tarvell::http {

namespace {

// Appends the UTF-16 code units of one character (one or two).
int ToUtf16(wchar_t ch, char16_t units[2])
{
    // Code points from 0x10000 to 0x10FFFF become a surrogate pair: 0x1F600 gives v = 0xF600, high
    // 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00. Any other value is cast to one 16-bit
    // unit.
    const auto cp = static_cast<std::uint32_t>(ch);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        const std::uint32_t v = cp - 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (v >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        return 2;
    }
    units[0] = static_cast<char16_t>(cp);
    return 1;
}

} // namespace

bool CUtf16Less::operator()(const std::wstring& a, const std::wstring& b) const
{
    std::size_t i = 0;
    std::size_t j = 0;
    char16_t ua[2];
    char16_t ub[2];
    int na = 0, nb = 0, pa = 0, pb = 0;
    // Each side decodes its next character only when its buffered units are spent, so the
    // comparison runs unit by unit. U+1F600 (first unit 0xD83D) thus sorts before U+E000, although
    // its code point is larger.
    for (;;) {
        if (pa == na) {
            if (i == a.size())
                break;
            na = ToUtf16(a[i++], ua);
            pa = 0;
        }
        if (pb == nb) {
            if (j == b.size())
                return false; // b is a prefix of a (or equal so far)
            nb = ToUtf16(b[j++], ub);
            pb = 0;
        }
        if (ua[pa] != ub[pb])
            return ua[pa] < ub[pb];
        ++pa;
        ++pb;
    }
    // a is used up: a < b when b still has units.
    return pb < nb || j < b.size();
}

namespace {

bool PairLess(const std::wstring& an, const std::wstring& av, const std::wstring& bn, const std::wstring& bv)
{
    // Names are tested both ways because only names equivalent under CUtf16Less fall through to
    // the value, which uses plain wstring order.
    const CUtf16Less names;
    if (names(an, bn))
        return true;
    if (names(bn, an))
        return false;
    return av < bv;
}

} // namespace

// With is_transparent, these overloads let m_pairs.find look up a TPairRef of borrowed strings,
// with no map node needed to point at.
bool CHttpHeaders::CPairLess::operator()(TMap::const_iterator a, TMap::const_iterator b) const
{
    return PairLess(a->first, a->second, b->first, b->second);
}

bool CHttpHeaders::CPairLess::operator()(TMap::const_iterator a, const TPairRef& b) const
{
    return PairLess(a->first, a->second, b.name, b.value);
}

bool CHttpHeaders::CPairLess::operator()(const TPairRef& a, TMap::const_iterator b) const
{
    return PairLess(a.name, a.value, b->first, b->second);
}

std::uint32_t CHttpHeaders::Add(const std::wstring& name, const std::wstring& value)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    // A pair already held leaves the list unchanged and still returns 0, the same as a new pair.
    if (m_pairs.find(TPairRef{name, value}) != m_pairs.end())
        return 0;
    // A multimap puts the new pair after the pairs of equal name.
    m_pairs.insert(m_headers.Value().emplace(name, value));
    ForgetLastFound();
    return 0;
}

std::uint32_t CHttpHeaders::Remove(const std::wstring& name)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    TMap& map = m_headers.Value();
    const auto range = map.equal_range(name);
    if (range.first == range.second)
        return tarvell::sys::kErrNotFound;
    // Set entries go first because the set's comparator dereferences map iterators; erasing the
    // map nodes first would leave it comparing freed nodes.
    for (auto it = range.first; it != range.second; ++it)
        m_pairs.erase(it);
    map.erase(range.first, range.second);
    ForgetLastFound();
    return 0;
}

std::uint32_t CHttpHeaders::RemoveAt(std::int32_t index)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    TMap& map = m_headers.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= map.size())
        return tarvell::sys::kErrNotFound;
    const auto it = At(map, static_cast<std::size_t>(index));
    m_pairs.erase(it);
    map.erase(it);
    ForgetLastFound();
    return 0;
}

void CHttpHeaders::RemoveAll()
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    ForgetLastFound();
    m_pairs.clear();
    m_headers.Value().clear();
}

std::uint32_t CHttpHeaders::GetValue(const std::wstring& name, std::wstring& value) const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    const TMap& map = m_headers.Value();
    auto it = map.find(name);
    // find may land anywhere in the equal range; the first added is lower_bound.
    if (it == map.end())
        return tarvell::sys::kErrNotFound;
    value = map.lower_bound(name)->second;
    return 0;
}

std::uint32_t CHttpHeaders::GetValueAt(std::int32_t index, std::wstring& value) const
{
    std::wstring name;
    // Fetches the name too and discards it; any failure of GetAt becomes not found.
    return GetAt(index, name, value) == 0 ? 0u : std::uint32_t{tarvell::sys::kErrNotFound};
}

std::uint32_t CHttpHeaders::GetNameAt(std::int32_t index, std::wstring& name) const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    const TMap& map = m_headers.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= map.size())
        return tarvell::sys::kErrNotFound;
    name = At(map, static_cast<std::size_t>(index))->first;
    return 0;
}

std::uint32_t CHttpHeaders::GetAt(std::int32_t index, std::wstring& name, std::wstring& value) const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    const TMap& map = m_headers.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= map.size())
        return tarvell::sys::kErrNotFound;
    const auto it = At(map, static_cast<std::size_t>(index));
    name = it->first;
    value = it->second;
    return 0;
}

CHttpHeaders::TMap::const_iterator CHttpHeaders::At(const TMap& map, std::size_t index) const
{
    // Restarts from begin when nothing is cached or index lies before the cached one. After index
    // 3, index 5 takes two steps, while index 2 takes two steps from the start. Callers bound
    // index by size, so the advance stays inside the map.
    if (m_lastIndex == kNone || m_lastIndex > index) {
        m_lastFound = map.begin();
        m_lastIndex = 0;
    }
    std::advance(m_lastFound, index - m_lastIndex);
    m_lastIndex = index;
    return m_lastFound;
}

std::int32_t CHttpHeaders::GetCount() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<TMap>> g(m_headers);
    return static_cast<std::int32_t>(m_headers.Value().size());
}

} // namespace tarvell::http
