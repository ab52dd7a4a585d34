#pragma once
// The header list of every HTTP request and response. Pairs are kept in
// name order (UTF-16 code units, case-sensitive, names not normalised);
// pairs of equal name keep the order in which they were added. Every
// operation runs under the list's one lock, so each is atomic on its own.
#include <map>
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
    tarvell::sys::CSafeDataHolder<TMap> m_headers;
};

} // namespace tarvell::http
