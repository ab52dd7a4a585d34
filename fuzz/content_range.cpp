// ParseContentRange and ParseUnsatisfiedRange on any text: either a range
// that can be written back to the same numbers (for a range, first <= last
// and last below a known size), or a refusal with the outputs untouched.
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "download/http/http_content_downloader.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    std::int64_t unsatisfied = -7;
    if (tarvell::http::ParseUnsatisfiedRange(text, unsatisfied)) {
        FUZZ_CHECK(unsatisfied >= 0);
        std::int64_t again = -7;
        FUZZ_CHECK(tarvell::http::ParseUnsatisfiedRange(L"bytes */" + std::to_wstring(unsatisfied), again));
        FUZZ_CHECK(again == unsatisfied);
    } else {
        FUZZ_CHECK(unsatisfied == -7);
    }

    std::int64_t first = -7, last = -7, total = -7;
    if (!tarvell::http::ParseContentRange(text, first, last, total)) {
        FUZZ_CHECK(first == -7 && last == -7 && total == -7);
        return 0;
    }
    FUZZ_CHECK(first >= 0 && last >= first);
    FUZZ_CHECK(total == -1 || last < total);
    // The numbers read back from their own text.
    const std::wstring again = L"bytes " + std::to_wstring(first) + L"-" + std::to_wstring(last) + L"/" +
                               (total < 0 ? std::wstring(L"*") : std::to_wstring(total));
    std::int64_t a = 0, b = 0, c = 0;
    FUZZ_CHECK(tarvell::http::ParseContentRange(again, a, b, c));
    FUZZ_CHECK(a == first && b == last && c == total);
    return 0;
}
