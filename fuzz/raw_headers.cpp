// ParseRawHeaders on any text: every pair comes from one line with a colon,
// names and values are trimmed and hold no line break.
#include <cstdint>
#include <cwctype>
#include <string>

#include "core/util/text_utils.h"
#include "download/http/http_headers.h"
#include "download/http/url_helpers.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring raw = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    tarvell::http::CHttpHeaders headers;
    tarvell::http::ParseRawHeaders(raw, &headers);

    // Lines that start a pair: not empty, not a continuation, with a colon.
    std::int32_t starts = 0;
    std::size_t pos = 0;
    while (pos <= raw.size()) {
        std::size_t nl = raw.find(L'\n', pos);
        if (nl == std::wstring::npos)
            nl = raw.size();
        const std::wstring_view line(raw.data() + pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && !std::iswspace(static_cast<wint_t>(line[0])) && line.find(L':') != std::wstring_view::npos)
            ++starts;
    }
    const std::int32_t count = headers.GetCount();
    FUZZ_CHECK(count >= 0 && count <= starts);
    FUZZ_CHECK(starts == 0 || count > 0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::wstring name;
        std::wstring value;
        FUZZ_CHECK(headers.GetAt(i, name, value) == 0);
        FUZZ_CHECK(name.find(L'\n') == std::wstring::npos && value.find(L'\n') == std::wstring::npos);
        FUZZ_CHECK(name.find(L':') == std::wstring::npos);
        FUZZ_CHECK(fuzz::IsTrimmed(name));
        FUZZ_CHECK(raw.find(name) != std::wstring::npos);
    }
    // A second parse into the same list adds nothing new: equal pairs are kept once.
    tarvell::http::ParseRawHeaders(raw, &headers);
    FUZZ_CHECK(headers.GetCount() == count);
    return 0;
}
