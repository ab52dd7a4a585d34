// Percent decoding, GetQueryParam and ParseHexNumber on any text.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/dwnld/url_text.h"

using namespace tarvell::dwnld;

namespace {

// The value of the hex digits first..last by a separate reading; false where
// ParseHexNumber must refuse.
bool ReferenceHex(const std::wstring& text, std::size_t first, std::size_t last, std::uint16_t& value)
{
    // A range that starts or ends past the text, is reversed, or spans more than four digits is
    // refused; first 2 and last 5 is the widest, four digits.
    if (first >= text.size() || last >= text.size() || last < first || last - first > 3)
        return false;
    std::uint32_t v = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const wchar_t c = text[i];
        int d = -1;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    // At most four hex digits give at most 0xFFFF, so the cast keeps every bit.
    value = static_cast<std::uint16_t>(v);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without the three choice bytes there is nothing to test.
    if (size < 3)
        return 0;
    // The first bytes choose the parameter name length and the hex range.
    const std::size_t nameLength = data[0] % 8;
    const std::size_t first = data[1] % 16;
    // The range ends anywhere from two before first to five after it. With first 0 and data[2] % 8
    // == 0, last wraps to the largest size_t, and ReferenceHex refuses it because it lies past the
    // text.
    const std::size_t last = first + (data[2] % 8) - 2;
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data + 3, size - 3));

    std::wstring once = L"unset";
    // The output starts as "unset" so an unwritten result is caught; when nothing is decoded, the
    // output must equal the input.
    const bool decodedOnce = PercentDecodeOnce(text, once);
    FUZZ_CHECK(once.size() <= text.size());
    FUZZ_CHECK(decodedOnce || once == text);
    FUZZ_CHECK(fuzz::IsScalarText(once));

    std::wstring twice = L"unset";
    const bool decodedTwice = PercentDecode(text, 2, twice);
    // Two rounds can only shorten further than one, and they report decoding exactly when one
    // round would.
    FUZZ_CHECK(twice.size() <= once.size());
    FUZZ_CHECK(decodedTwice == decodedOnce);
    FUZZ_CHECK(decodedTwice || twice == text);
    // Addresses: no byte is lost to U+FFFD, and what is not decoded stays.
    std::wstring address = L"unset";
    const bool decodedAddress = PercentDecodeAddressOnce(text, address);
    FUZZ_CHECK(address.size() <= text.size());
    FUZZ_CHECK(decodedAddress || address == text);
    std::wstring lower = text;
    for (auto& ch : lower)
        ch = (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
    // An encoded U+FFFD in any letter case decodes to a real U+FFFD, so the count check is skipped
    // then.
    if (lower.find(L"%ef%bf%bd") == std::wstring::npos) // U+FFFD itself, encoded
        FUZZ_CHECK(std::count(address.begin(), address.end(), L'\ufffd') ==
                   std::count(text.begin(), text.end(), L'\ufffd'));
    FUZZ_CHECK(fuzz::IsScalarText(address));

    std::wstring untouched = L"unset";
    // Zero rounds decode nothing, report false and leave the output unwritten.
    FUZZ_CHECK(!PercentDecode(text, 0, untouched) && untouched == L"unset");

    // The name is the first 0 to 7 characters of the text, and an empty name must never match.
    const std::wstring name = text.substr(0, std::min(nameLength, text.size()));
    std::wstring value = L"unset";
    if (GetQueryParam(text, name, value)) {
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(value.find(L'&') == std::wstring::npos);
        // The value found must stand undecoded in the text, right after "?name=" or "&name=".
        const bool afterQuestion = text.find(L"?" + name + L"=" + value) != std::wstring::npos;
        const bool afterAmpersand = text.find(L"&" + name + L"=" + value) != std::wstring::npos;
        FUZZ_CHECK(afterQuestion || afterAmpersand);
    } else {
        FUZZ_CHECK(value == L"unset");
    }

    // Both start at 0xABCD, so a refused range must leave the result as unwritten as the reference
    // leaves its own.
    std::uint16_t hex = 0xABCD, expected = 0xABCD;
    const bool parsed = ParseHexNumber(text, first, last, hex);
    const bool valid = ReferenceHex(text, first, last, expected);
    FUZZ_CHECK(parsed == valid);
    FUZZ_CHECK(hex == expected);
    return 0;
}
