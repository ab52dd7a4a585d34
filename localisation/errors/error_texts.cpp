/*
 * Maps module codes to the sentence shown to the user, and tests the system codes that get special
 * proxy texts. A module code is found in kModuleCodes, a sorted list of inclusive ranges, by
 * binary search. The range's string id is then found in kTexts, also by binary search, to get the
 * English text the culture catalogs translate. IsSorted checks both orderings at compile time,
 * since both searches depend on them. The two proxy tests are plain comparisons with no table.
 */
#include "localisation/errors/error_texts.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace tarvell::errhlp {

namespace {

// One sentence: id is the string id it is loaded under, and english is passed with that id as the
// default text.
struct TStringText {
    std::uint32_t id;
    const wchar_t* english;
};

// The sentences: string id and English text (the catalogs translate them).
constexpr TStringText kTexts[] = {
    {10000, L"No more data is available"},
    {10001, L"Null pointer"},
    {10002, L"The parameter is incorrect"},
    {10003, L"Unknown_error"},
    {10004, L"The requested resource is in use"},
    {10005, L"The directory name is invalid"},
    {10006, L"The directory specified was not found"},
    {10007, L"The file name is invalid"},
    {10008, L"The system cannot find the file specified"},
    {10009, L"Failed to get file size"},
    {10020, L"The directory cannot be created"},
    {10021, L"Failed to find required file"},
    {10022, L"Failed to copy file"},
    {10023, L"Object is not initialized"},
    {10024, L"Failed to send email"},
    {10025, L"Failed to open registry key"},
    {10026, L"Failed to open registry subkey"},
    {10027, L"Failed to create registry key"},
    {10028, L"Failed to delete registry key"},
    {10029, L"Failed to read registry key"},
    {10040, L"Unable to read a registry key value"},
    {10041, L"Unable to write value to registry key"},
    {10042, L"Failed to read data from stream"},
    {10043, L"Failed to write data to stream"},
    {10044, L"Failed to get image information"},
    {10045, L"Image conversion failed"},
    {10046, L"File is very small"},
    {10047, L"File size too large"},
    {10048, L"Failed to load DLL"},
    {10049, L"Failed to get procedure address"},
    {10060, L"Thread failed to start"},
    {10061, L"Unable to find system folder"},
    {10062, L"Downloader already started"},
    {10063, L"Failed to open output file"},
    {10064, L"Unknown URL"},
    {10065, L"URL is not defined"},
    {10066, L"Output stream is not defined"},
    {10067, L"Failed to read HTML content"},
    {10068, L"This video requires registration"},
    {10069, L"This video requires verification"},
    {10080, L"Confirm that you are 18 years of age or older"},
    {10081, L"The requested video is not available"},
    {10082, L"Failed to create authenticator"},
    {10083, L"Authentication failed"},
    {10084, L"Failed to get proxy settings"},
    {10085, L"Failed to open output stream"},
    {10086, L"Failed to open input stream"},
    {10087, L"Invalid URL"},
    {10088, L"HTTP connection failed"},
    {10089, L"Failed to read data from the network"},
    {10100, L"An internal error happened in the engine to download video"},
};

// Module codes, in ranges, with the string id of their sentence. The
// families from 10000, 11000, 14000 and 15000 share one pattern by offset
// (null pointer, parameter, unknown, already started, directory and file
// texts); 16000 follows it for its first four codes. Codes in no range
// have no sentence.
struct TCodeRange {
    // Inclusive bounds: {16, 17, 10024} covers both 16 and 17, and a single code has first equal
    // to last.
    std::uint32_t first;
    std::uint32_t last;
    // Several ranges may share one id: codes 3, 10000, 11000, 14000, 15000 and 16000 all use
    // 10001.
    std::uint32_t stringId;
};

// Ranges must stay ascending and disjoint. Gaps are codes with no sentence: 18 and 19, and 27
// through 39, fall between ranges and give an empty TErrorText.
constexpr TCodeRange kModuleCodes[] = {
    {2, 2, 10000},
    {3, 3, 10001},
    {4, 4, 10002},
    {5, 5, 10003},
    {6, 6, 10004},
    {7, 7, 10005},
    {8, 8, 10006},
    {9, 9, 10007},
    {10, 10, 10008},
    {11, 11, 10009},
    {12, 12, 10020},
    {13, 13, 10021},
    {14, 14, 10022},
    {15, 15, 10023},
    {16, 17, 10024},
    {20, 20, 10025},
    {21, 21, 10026},
    {22, 22, 10027},
    {23, 23, 10028},
    {24, 24, 10029},
    {25, 25, 10040},
    {26, 26, 10041},
    {40, 40, 10042},
    {41, 41, 10043},
    {100, 100, 10044},
    {101, 101, 10045},
    {200, 200, 10046},
    {201, 201, 10047},
    {300, 300, 10048},
    {301, 301, 10049},
    {350, 350, 10060},
    {600, 600, 10061},
    {10000, 10000, 10001},
    {10001, 10001, 10002},
    {10002, 10002, 10003},
    {10003, 10003, 10062},
    {10004, 10004, 10005},
    {10005, 10005, 10006},
    {10006, 10006, 10007},
    {10007, 10007, 10008},
    {10008, 10008, 10009},
    {10009, 10009, 10020},
    {10010, 10010, 10021},
    {10011, 10011, 10022},
    {10012, 10012, 10063},
    {11000, 11000, 10001},
    {11001, 11001, 10002},
    {11002, 11002, 10003},
    {11003, 11003, 10062},
    {11004, 11004, 10005},
    {11005, 11005, 10006},
    {11006, 11006, 10007},
    {11007, 11007, 10008},
    {11008, 11008, 10009},
    {11009, 11009, 10020},
    {11010, 11010, 10021},
    {11011, 11011, 10022},
    {11012, 11012, 10063},
    {12000, 12000, 10064},
    {12001, 12001, 10065},
    {12002, 12002, 10066},
    {12003, 12005, 10067},
    {12100, 12100, 10068},
    {12101, 12101, 10069},
    {12102, 12102, 10080},
    {12103, 12103, 10081},
    {12104, 12104, 10082},
    {12105, 12105, 10083},
    {13000, 13002, 10084},
    {14000, 14000, 10001},
    {14001, 14001, 10002},
    {14002, 14002, 10003},
    {14003, 14003, 10062},
    {14004, 14004, 10005},
    {14005, 14005, 10006},
    {14006, 14006, 10007},
    {14007, 14007, 10008},
    {14008, 14008, 10009},
    {14009, 14009, 10020},
    {14010, 14010, 10021},
    {14011, 14011, 10022},
    {14100, 14100, 10085},
    {14101, 14101, 10086},
    {14102, 14103, 10087},
    {14104, 14114, 10088},
    {14115, 14119, 10089},
    {15000, 15000, 10001},
    {15001, 15001, 10002},
    {15002, 15002, 10003},
    {15003, 15003, 10062},
    {15004, 15004, 10005},
    {15005, 15005, 10006},
    {15006, 15006, 10007},
    {15007, 15007, 10008},
    {15008, 15008, 10009},
    {15009, 15009, 10020},
    {15010, 15010, 10021},
    {15011, 15011, 10022},
    {15012, 15012, 10087},
    {16000, 16000, 10001},
    {16001, 16001, 10002},
    {16002, 16002, 10003},
    {16003, 16003, 10062},
    {16004, 16015, 10100},
    {16016, 16017, 10088},
    {16018, 16018, 10100},
};

// Ranges must each end below the start of the next and must not be reversed; adding {17, 18} after
// {16, 17} fails the first test. Text ids must rise strictly, which also rules out a repeated id.
constexpr bool IsSorted()
{
    for (std::size_t i = 1; i < std::size(kModuleCodes); ++i) {
        if (kModuleCodes[i - 1].last >= kModuleCodes[i].first || kModuleCodes[i].first > kModuleCodes[i].last)
            return false;
    }
    for (std::size_t i = 1; i < std::size(kTexts); ++i) {
        if (kTexts[i - 1].id >= kTexts[i].id)
            return false;
    }
    return true;
}
// An edit that breaks the order stops the build here, so lookups cannot silently miss at run time.
static_assert(IsSorted(), "the code ranges and the texts must be ordered for the binary searches");

const wchar_t* FindEnglish(std::uint32_t stringId)
{
    // lower_bound gives the first text whose id is not below stringId. An absent id lands on the
    // next larger id or on the end, so the id must match exactly.
    const auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), stringId,
                                     [](const TStringText& t, std::uint32_t id) { return t.id < id; });
    return (it != std::end(kTexts) && it->id == stringId) ? it->english : nullptr;
}

} // namespace

TErrorText FindModuleErrorText(std::uint32_t moduleCode)
{
    // upper_bound on first finds the first range starting after the code, so the one before it is
    // the last range starting at or below it. For 14110 that is {14104, 14114, 10088}. Since 14110
    // <= 14114, the result is 10088, "HTTP connection failed".
    const auto it = std::upper_bound(std::begin(kModuleCodes), std::end(kModuleCodes), moduleCode,
                                     [](std::uint32_t code, const TCodeRange& r) { return code < r.first; });
    // Codes 0 and 1 lie below the first range, so no range can hold them.
    if (it == std::begin(kModuleCodes))
        return {};
    const TCodeRange& range = *std::prev(it);
    // The code may lie in the gap after its range: 18 finds {16, 17} and returns empty.
    if (moduleCode > range.last)
        return {};
    // english is null if the range's id is missing from kTexts, which callers read as no sentence.
    return {range.stringId, FindEnglish(range.stringId)};
}

bool IsProxyHintSystemCode(std::uint32_t systemCode)
{
    // Only exact matches count; a true result makes GetSystemErrorText show the proxy hint in
    // place of the system text.
    switch (systemCode) {
    case 12007: // name not resolved
    case 12008:
    case 12013: // user name refused
    case 12014: // password refused
    case 12015: // login failure
    case 12029: // cannot connect
    case 12166: // proxy auto-configuration script error
        return true;
    default:
        return false;
    }
}

bool IsRefusedProxyLogin(std::uint32_t systemCode, std::uint32_t moduleCode)
{
    constexpr std::uint32_t kInvalidParameter = 87;
    constexpr std::uint32_t kProxyUserOption = 14108;
    constexpr std::uint32_t kProxyPasswordOption = 14109;
    // Only this pairing counts. 87 from any other module, or 14108 with another system code, is
    // not a refused login. BuildErrorMessage passes the first nonzero of its two module codes.
    return systemCode == kInvalidParameter && (moduleCode == kProxyUserOption || moduleCode == kProxyPasswordOption);
}

} // namespace tarvell::errhlp
