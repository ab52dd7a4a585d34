#pragma once
// The product and culture records. Their texts point at string literals, so
// every record and table built from them is a compile-time constant: the
// tables are complete before any code runs and never change.
#include <cstdint>
#include <string_view>

struct TProductInfo {
    std::int32_t id = 0;
    std::wstring_view name;            // also the stem of the catalog names and the data folder
    std::wstring_view moduleFile;
    std::wstring_view shortCode;       // part of the stored form of the proxy password
    std::wstring_view guid;
    std::wstring_view homePage;
    std::wstring_view supportAddress;
    std::wstring_view donationPage;
};

struct TCultureInfo {
    std::uint32_t lcid = 0;
    std::uint32_t primaryLanguageId = 0;
    std::uint32_t subLanguageId = 0;
    std::wstring_view displayName;     // "German (Germany)"
    std::wstring_view languageName;
    std::wstring_view countryName;
    std::wstring_view cultureName;     // "de-DE"
    std::wstring_view languageCode;    // "de"
    std::wstring_view countryCode;     // "DE"
};
