// The watch-page information and stream-map parsers on any page text.
#include <cstdint>
#include <cwctype>
#include <string>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/dwnld/video_format.h"
#include "recognition/pages/watch_page_info_parser.h"
#include "recognition/pages/stream_map_scanner.h"
#include "recognition/pages/watch_page_stream_map_parser.h"

using namespace tarvell::dwnld;
using namespace tarvell::dwnld::youtube;

namespace {

// An address field is either empty or an http address with no surrounding blanks.
bool IsAddress(const std::wstring& url)
{
    return url.empty() || (url.rfind(L"http://", 0) == 0 && fuzz::IsTrimmed(url));
}

// Only the fields this parser derives are compared.
bool SameFile(const TMediaFile& a, const TMediaFile& b)
{
    return a.url == b.url && a.itag == b.itag && a.mimeType == b.mimeType && a.format == b.format &&
           a.width == b.width && a.height == b.height;
}

// The decimal number at the start of an itag text (blanks and a sign
// allowed); -1 when there is none or it is too long to be an itag.
int LeadingNumber(const std::wstring& text)
{
    // " +22x" gives 22; a sign is skipped, not applied, so "-5" gives 5; "x" or an empty text
    // gives -1.
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        ++i;
    int value = -1;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = (value < 0 ? 0 : value) * 10 + (text[i] - L'0');
        // The cap keeps long digit runs from overflowing int.
        if (value > 1000000)
            return -1;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));

    // Any page text parses, ending idle with a title and description fit for a file name.
    CYoutubeSingleVideoInfoHtmlParser info;
    FUZZ_CHECK(info.Parse(text));
    FUZZ_CHECK(!info.IsBusy());
    TMediaItem item;
    info.GetItem(item);
    FUZZ_CHECK(fuzz::IsFileNameText(item.title));
    FUZZ_CHECK(fuzz::IsFileNameText(item.description));
    FUZZ_CHECK(IsAddress(item.thumbnailUrl));
    FUZZ_CHECK(IsAddress(item.pageUrl));
    // This parser never fills the source address, author, tags or length.
    FUZZ_CHECK(item.sourceUrl.empty() && item.author.empty() && item.tags.empty() && item.lengthSeconds == 0);
    info.Stop();

    CYoutubeSingleVideoFilesHtmlParser files;
    FUZZ_CHECK(files.Parse(text));
    const int count = files.GetFileCount(1);
    FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= text.size() / 3 + 1);
    for (int i = 0; i < count; ++i) {
        TMediaFile file;
        FUZZ_CHECK(files.GetFile(1, i, file));
        // Every file is marked as having its format taken from its type.
        FUZZ_CHECK(file.formatFromType == 1);
        FUZZ_CHECK(file.format == GetMediaFormatByMimeType(file.mimeType));
        FUZZ_CHECK(file.url.size() <= text.size() && file.itag.size() <= text.size());
        // The stream map never supplies quality, signature, size or file id.
        FUZZ_CHECK(file.quality.empty() && file.signature.empty() && file.size == 0 && file.fileId == 0);
        int width = 0, height = 0;
        // A frame size comes only from the itag table: the itag's leading number must be a known
        // itag with exactly that size.
        if (file.width != 0 || file.height != 0) {
            FUZZ_CHECK(GetFrameSizeByItag(LeadingNumber(file.itag), width, height));
            FUZZ_CHECK(width == file.width && height == file.height);
        }
    }
    TMediaFile none;
    // Index count is refused.
    FUZZ_CHECK(!files.GetFile(1, count, none));

    // A second parse of the same text gives the same list.
    FUZZ_CHECK(files.Parse(text));
    FUZZ_CHECK(files.GetFileCount(1) == count);
    if (count > 0) {
        TMediaFile first, again;
        // A fresh parser gives the same first file as the reused one, so what the first parse left
        // behind does not change the second.
        CYoutubeSingleVideoFilesHtmlParser other;
        other.Parse(text);
        files.GetFile(1, 0, first);
        other.GetFile(1, 0, again);
        FUZZ_CHECK(SameFile(first, again));
    }
    files.Stop();
    return 0;
}
