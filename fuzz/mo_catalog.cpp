// The translation catalog (.mo) reader on any bytes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "localisation/strings/mo_catalog.h"

using tarvell::i18n::CMoCatalog;

namespace {

// Find and LoadString must agree on each id: for every buffer size, LoadString copies at most
// max-1 characters of Find's text, ends them with a zero and returns their count, while an id
// without text copies nothing.
void CheckEntry(const CMoCatalog& catalog, std::uint32_t id)
{
    const std::wstring* text = catalog.Find(id);
    if (text != nullptr) {
        FUZZ_CHECK(!text->empty());
        FUZZ_CHECK(text->size() <= CMoCatalog::kMaxTextLength);
        FUZZ_CHECK(fuzz::IsScalarText(*text));
    }
    for (int max : {1, 2, 7, 64}) {
        wchar_t buffer[64];
        // The '#' fill makes a missing terminator show, since buffer[copied] would still read '#'.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        const int copied = catalog.LoadString(id, buffer, max);
        FUZZ_CHECK(copied >= 0 && copied < max);
        FUZZ_CHECK(buffer[copied] == L'\0');
        // For a 10-character text and max 7, six characters are expected; with max 1, none.
        const std::size_t expected = text == nullptr ? 0 : std::min<std::size_t>(text->size(), static_cast<std::size_t>(max - 1));
        FUZZ_CHECK(static_cast<std::size_t>(copied) == expected);
        if (text != nullptr)
            FUZZ_CHECK(std::wstring_view(buffer, static_cast<std::size_t>(copied)) ==
                       std::wstring_view(*text).substr(0, expected));
    }
    // A null buffer gives 0 even when a size of 8 is passed.
    FUZZ_CHECK(catalog.LoadString(id, nullptr, 8) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto catalog = CMoCatalog::Parse(fuzz::AsText(data, size));
    if (catalog == nullptr)
        return 0;
    // A valid catalog holds at least its header: 28 bytes and two table rows
    // per entry.
    FUZZ_CHECK(size >= 28);
    FUZZ_CHECK(catalog->GetCount() <= size / 16);
    for (std::uint32_t id = 0; id < 64; ++id)
        CheckEntry(*catalog, id);
    // Ids also come from the input itself, four bytes at a time with the low byte first, taken
    // from its first 256 bytes: bytes 01 02 00 00 give id 513.
    for (std::size_t i = 0; i + 4 <= size && i < 256; i += 4) {
        std::uint32_t id = 0;
        for (std::size_t k = 0; k < 4; ++k)
            id |= static_cast<std::uint32_t>(data[i + k]) << (8 * k);
        CheckEntry(*catalog, id);
        // The remainder by 100000 checks a smaller id beside each large one.
        CheckEntry(*catalog, id % 100000);
    }
    return 0;
}
