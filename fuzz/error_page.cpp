// The error-page parser on any page text.
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/pages/youtube_error_html_parser.h"

using tarvell::dwnld::youtube::CYoutubeErrorHtmlParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    CYoutubeErrorHtmlParser parser;
    // Parse must report success on any text, even text that is not a page; the checks below look
    // only at what it extracted.
    FUZZ_CHECK(parser.Parse(text));
    // The sentinels show whether GetError writes both outputs: a code left at -1 fails the next
    // check.
    int code = -1;
    std::wstring message = L"unset";
    parser.GetError(code, message);
    FUZZ_CHECK(code == 0 || code == CYoutubeErrorHtmlParser::kCodeRegistration ||
               code == CYoutubeErrorHtmlParser::kCodeNotAvailable);
    // Code 0, meaning no error was recognized, comes with an empty message, and either known code
    // comes with text.
    FUZZ_CHECK((code == 0) == message.empty());
    FUZZ_CHECK(message.size() <= CYoutubeErrorHtmlParser::kMaxTextLength);
    FUZZ_CHECK(message.find_first_of(L"\r\n") == std::wstring::npos);
    FUZZ_CHECK(!fuzz::HasDoubleBlank(message));
    FUZZ_CHECK(fuzz::IsTrimmed(message));
    FUZZ_CHECK(message.find(L" Flash Player ") == std::wstring::npos);
    FUZZ_CHECK(fuzz::IsScalarText(message));
    // Stop runs between the two parses, so the same object parsing the same text again must give
    // the same code and message, with no state left over from the first run.
    parser.Stop();

    // The same page gives the same answer again.
    FUZZ_CHECK(parser.Parse(text));
    int again = -1;
    std::wstring againText;
    parser.GetError(again, againText);
    FUZZ_CHECK(again == code && againText == message);
    return 0;
}
