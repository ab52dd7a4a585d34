// Entity and escape decoding, CleanHtmlText, MakeFileNameFromTitle and
// StripHtmlTags on any text.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/html/html_text.h"

using namespace tarvell::html;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    // Number of NULs in the input; both decoders must keep this count exactly.
    const auto nuls = std::count(text.begin(), text.end(), L'\0');

    std::wstring entities = text;
    DecodeHtmlEntities(entities);
    // Neither decoder may lengthen the text, and its output must hold only scalar values, so no
    // surrogate and no value above 0x10FFFF may come out of a reference.
    FUZZ_CHECK(entities.size() <= text.size());
    FUZZ_CHECK(fuzz::IsScalarText(entities));
    FUZZ_CHECK(std::count(entities.begin(), entities.end(), L'\0') == nuls);

    std::wstring escapes = text;
    DecodeUnicodeEscapes(escapes);
    FUZZ_CHECK(escapes.size() <= text.size());
    FUZZ_CHECK(fuzz::IsScalarText(escapes));
    FUZZ_CHECK(std::count(escapes.begin(), escapes.end(), L'\0') == nuls);

    wchar_t ch = 0;
    std::size_t position = 0;
    // On success, position is the index of the reference's closing semicolon and ch is a non-zero
    // scalar value.
    if (DecodeHtmlCharRef(text, ch, position)) {
        FUZZ_CHECK(position < text.size() && text[position] == L';');
        FUZZ_CHECK(ch != 0 && fuzz::IsScalarText(std::wstring_view(&ch, 1)));
    }

    std::wstring cleaned = text;
    CleanHtmlText(cleaned);
    FUZZ_CHECK(cleaned.size() <= text.size());
    FUZZ_CHECK(!fuzz::HasDoubleBlank(cleaned));
    FUZZ_CHECK(fuzz::IsScalarText(cleaned));
    std::wstring trimmed = cleaned;
    tarvell::util::TrimString(trimmed);
    // Cleaned text is already trimmed, so TrimString must change nothing.
    FUZZ_CHECK(trimmed == cleaned);

    // The preset value must be replaced by a name no longer than the title that passes
    // IsFileNameText and needs no trimming.
    std::wstring name = L"previous";
    MakeFileNameFromTitle(name, text);
    FUZZ_CHECK(name.size() <= text.size());
    FUZZ_CHECK(fuzz::IsFileNameText(name));
    trimmed = name;
    tarvell::util::TrimString(trimmed);
    FUZZ_CHECK(trimmed == name);

    const std::wstring stripped = StripHtmlTags(text);
    FUZZ_CHECK(stripped.find_first_of(L"<>") == std::wstring::npos);
    // Each "<" may grow the result by at most one character.
    FUZZ_CHECK(stripped.size() <= text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), L'<')));
    // Text without tags comes back as it is.
    if (text.find_first_of(L"<>") == std::wstring::npos)
        FUZZ_CHECK(stripped == text);
    return 0;
}
