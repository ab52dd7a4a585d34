#pragma once
// The header list of every HTTP request and response. Pairs are kept in
// name order (UTF-16 code units, case-sensitive, names not normalised);
// pairs of equal name keep the order in which they were added. Every
// operation runs under the list's one lock, so each is atomic on its own.
#include <map>
#include <set>
#include <string>

#include "core/sys/safe_data_holder.h"
#include "download/web/base_web_headers.h"

namespace tarvell::http {

// Orders names as their UTF-16 code units would compare, whatever the width
// of wchar_t.
struct CUtf16Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class CHttpHeaders : public tarvell::web::CBaseWebHeaders {
public:
    CHttpHeaders() = default;
    ~CHttpHeaders() override = default;

    std::uint32_t Add(const std::wstring& name, const std::wstring& value) override;
    std::uint32_t Remove(const std::wstring& name) override;
    std::uint32_t RemoveAt(std::int32_t index) override;
    void RemoveAll() override;
    std::uint32_t Reserved() override { return 0; }
    std::uint32_t GetValue(const std::wstring& name, std::wstring& value) const override;
    std::uint32_t GetValueAt(std::int32_t index, std::wstring& value) const override;
    std::uint32_t GetNameAt(std::int32_t index, std::wstring& name) const override;
    std::uint32_t GetAt(std::int32_t index, std::wstring& name, std::wstring& value) const override;
    std::int32_t GetCount() const override;

private:
    using TMap = std::multimap<std::wstring, std::wstring, CUtf16Less>;
    // A pair to look for in m_pairs.
    struct TPairRef {
        const std::wstring& name;
        const std::wstring& value;
    };
    // The map's pairs ordered by name (as the map orders them), then value.
    struct CPairLess {
        using is_transparent = void;
        bool operator()(TMap::const_iterator a, TMap::const_iterator b) const;
        bool operator()(TMap::const_iterator a, const TPairRef& b) const;
        bool operator()(const TPairRef& a, TMap::const_iterator b) const;
    };
    // The pair at index, under the lock. The walk goes on from the pair found
    // last when it lies before index, so reading the list by index in order
    // is one pass, not one walk per pair.
    TMap::const_iterator At(const TMap& map, std::size_t index) const;
    // Under the lock of m_headers: any change to the list forgets it.
    void ForgetLastFound() const { m_lastIndex = kNone; }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    tarvell::sys::CSafeDataHolder<TMap> m_headers;
    // Every pair of the map, so that Add finds a pair it holds already
    // without a walk over every value of the name. Guarded by m_headers' lock.
    std::set<TMap::const_iterator, CPairLess> m_pairs;
    mutable TMap::const_iterator m_lastFound; // guarded by m_headers' lock
    mutable std::size_t m_lastIndex = kNone;
};

} // namespace tarvell::http
