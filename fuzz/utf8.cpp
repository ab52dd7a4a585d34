// UTF-8 conversion both ways on any bytes.
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string_view beforeNul = bytes.substr(0, bytes.find('\0'));

    // Bytes to wide: only scalar values, nothing after the first zero byte,
    // and valid UTF-8 comes back unchanged.
    const std::wstring wide = tarvell::util::Utf8ToWide(bytes);
    FUZZ_CHECK(fuzz::IsScalarText(wide));
    FUZZ_CHECK(wide.find(L'\0') == std::wstring::npos);
    FUZZ_CHECK(wide.size() <= beforeNul.size());
    FUZZ_CHECK(tarvell::util::Utf8ToWide(std::string(bytes).c_str()) == wide);
    const std::string back = tarvell::util::WideToUtf8(wide);
    FUZZ_CHECK(IsValidUtf8(back));
    if (IsValidUtf8(beforeNul))
        FUZZ_CHECK(back == beforeNul);

    // Any wide characters (the bytes taken four at a time) to UTF-8: always
    // valid, and what is a scalar value comes back.
    std::wstring any;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(data[i + k]) << (8 * k);
        any.push_back(static_cast<wchar_t>(v & 0x7FFFFFFF));
    }
    const std::string narrow = tarvell::util::WideToUtf8(any);
    FUZZ_CHECK(IsValidUtf8(narrow));
    const std::wstring anyBeforeNul = any.substr(0, any.find(L'\0'));
    std::wstring expected;
    for (wchar_t c : anyBeforeNul)
        expected.push_back(fuzz::IsScalarText(std::wstring_view(&c, 1)) ? c : wchar_t(0xFFFD));
    FUZZ_CHECK(tarvell::util::Utf8ToWide(narrow) == expected);
    return 0;
}
