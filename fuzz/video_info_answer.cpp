// The video-information answer parser on any answer text.
#include <cstdint>
#include <string>

#include "core/util/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "recognition/dwnld/video_format.h"
#include "recognition/youtube/youtube_get_video_info_parser.h"

using namespace tarvell::dwnld;
using namespace tarvell::dwnld::youtube;

// Any answer text parses: the parser ends idle with exactly one item, whose text fields are never
// longer than the answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = tarvell::util::Utf8ToWide(fuzz::AsText(data, size));
    CYoutubeGetVideoInfoParser parser;
    FUZZ_CHECK(parser.Parse(std::wstring_view(text)));
    FUZZ_CHECK(!parser.IsBusy());
    FUZZ_CHECK(parser.GetItemCount() == 1);
    TMediaItem item, none;
    FUZZ_CHECK(parser.GetItem(0, item));
    // Only index 0 is accepted; 1 and -1 are refused.
    FUZZ_CHECK(!parser.GetItem(1, none) && !parser.GetItem(-1, none));
    FUZZ_CHECK(item.title.size() <= text.size() && item.description.size() <= text.size());
    FUZZ_CHECK(item.tags.size() <= text.size() && item.author.size() <= text.size());
    // Parsing never sets the item's id or source address.
    FUZZ_CHECK(item.itemId == 0 && item.sourceUrl.empty());
    // A null key is refused.
    FUZZ_CHECK(!parser.FindItem(nullptr, none));

    // Files are read under item 1. With a 10-character answer, at most 4 files can come out.
    const int count = parser.GetFileCount(1);
    FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= text.size() / 3 + 1);
    for (int i = 0; i < count; ++i) {
        TMediaFile file;
        FUZZ_CHECK(parser.GetFile(1, i, file));
        FUZZ_CHECK(file.fileId == 0 && file.parentId == 0 && file.size == 0);
        // The format always follows from the MIME type.
        FUZZ_CHECK(file.format == GetMediaFormatByMimeType(file.mimeType));
        // A signature is carried at the end of the address as "signature=" and its value.
        if (!file.signature.empty()) {
            const std::wstring tail = L"signature=" + file.signature;
            FUZZ_CHECK(file.url.size() >= tail.size() &&
                       file.url.compare(file.url.size() - tail.size(), tail.size(), tail) == 0);
        }
        // Width and height are either both known or both zero.
        FUZZ_CHECK((file.width == 0) == (file.height == 0));
    }
    TMediaFile file;
    // Index count and -1 are refused.
    FUZZ_CHECK(!parser.GetFile(1, count, file) && !parser.GetFile(1, -1, file));

    // An empty answer clears everything.
    FUZZ_CHECK(parser.Parse(std::wstring_view()));
    // After the empty parse, item 1 has no files.
    FUZZ_CHECK(parser.GetFileCount(1) == 0);
    parser.Stop();
    return 0;
}
