#pragma once
// The product table: the nine products of the family, this program fifth.
// Only this program's row is looked up; the others are placeholders.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "localisation/tables/product_config.h"
#include "localisation/tables/reference_records.h"

inline constexpr std::size_t kProductCount = 9;

inline constexpr std::array<TProductInfo, kProductCount> g_Products = {{
    {4998, L"TarvellProduct4998", L"", L"", L"", L"", L"", L""},
    {4999, L"TarvellProduct4999", L"", L"", L"", L"", L"", L""},
    {5000, L"TarvellProduct5000", L"", L"", L"", L"", L"", L""},
    {5001, L"TarvellProduct5001", L"", L"", L"", L"", L"", L""},
    {5002, L"Clipvane", L"Clipvane.exe", L"QZF", tarvell::config::kProductGuid,
     tarvell::config::kHomePage, tarvell::config::kSupportAddress, tarvell::config::kDonationPage},
    {5003, L"TarvellProduct5003", L"", L"", L"", L"", L"", L""},
    {5004, L"TarvellProduct5004", L"", L"", L"", L"", L"", L""},
    {5005, L"TarvellProduct5005", L"", L"", L"", L"", L"", L""},
    {5006, L"TarvellProduct5006", L"", L"", L"", L"", L"", L""},
}};

// The first row with the id, or null (also for 0).
constexpr const TProductInfo* FindProductRow(std::int32_t id)
{
    for (const TProductInfo& row : g_Products) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

inline constexpr TProductInfo g_CurrentProduct = *FindProductRow(5002);
inline constexpr std::int32_t g_CurrentProductId = g_CurrentProduct.id;
inline constexpr std::wstring_view g_CurrentProductName = g_CurrentProduct.name;

// The name of the product's row; empty when no row has the id.
std::wstring GetProductName(std::int32_t productId);

// The product's folder under the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share), always absolute, created (mode 0700) when missing. Empty
// when the folder cannot be named or created. Parent id 0: TARVELL/<product>.
std::wstring GetAppDataDir(std::int32_t parentProductId, std::int32_t productId);

// The folder of the product's own read-only files (translation catalogs,
// sounds): share/<product name in lower case>/ beside the executable's
// folder, e.g. /usr/bin/ gives /usr/share/clipvane/. The build tree has the
// same layout. programFolder is the executable's folder (empty: the running
// executable's). Ends in "/"; empty for an unknown product or when the
// executable's folder is unknown.
std::wstring GetProductShareDir(std::int32_t productId, const std::wstring& programFolder = {});
