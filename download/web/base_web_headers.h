#pragma once
// A list of (name, value) header pairs. Callers on any thread; each
// operation is atomic on its own. Status numbers: 0, or 318 when there is
// no such name or index.
#include <cstdint>
#include <string>

namespace tarvell::web {

class CBaseWebHeaders {
public:
    virtual ~CBaseWebHeaders() = default;

    virtual std::uint32_t Add(const std::wstring& name, const std::wstring& value) = 0;
    virtual std::uint32_t Remove(const std::wstring& name) = 0;
    virtual std::uint32_t RemoveAt(std::int32_t index) = 0;
    virtual void RemoveAll() = 0;
    virtual std::uint32_t Reserved() = 0;
    virtual std::uint32_t GetValue(const std::wstring& name, std::wstring& value) const = 0;
    virtual std::uint32_t GetValueAt(std::int32_t index, std::wstring& value) const = 0;
    virtual std::uint32_t GetNameAt(std::int32_t index, std::wstring& name) const = 0;
    virtual std::uint32_t GetAt(std::int32_t index, std::wstring& name, std::wstring& value) const = 0;
    virtual std::int32_t GetCount() const = 0;

    // Copies every pair of the source by index through GetAt and Add; stops
    // at the first non-zero status and returns it. A null or empty source
    // gives 0. The source's lock is taken once per index.
    std::uint32_t Append(const CBaseWebHeaders* source);
};

} // namespace tarvell::web
