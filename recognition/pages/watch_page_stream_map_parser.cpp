/*
 * Builds the list of downloadable files from a watch page's stream map. Parse empties the list,
 * then lets a CStreamMapScanner find the query-form map. Only if that yields no file does it try
 * the JSON-form map. Each entry becomes a TMediaFile through ParseStreamEntry. The list sits in a
 * locked holder that GetFileCount and GetFile read.
 */
#include "recognition/pages/watch_page_stream_map_parser.h"

#include <mutex>

#include "recognition/dwnld/video_format.h"

namespace tarvell::dwnld::youtube {

CYoutubeSingleVideoFilesHtmlParser::~CYoutubeSingleVideoFilesHtmlParser() { Stop(); }

bool CYoutubeSingleVideoFilesHtmlParser::Parse(const wchar_t* text)
{
    return Parse(text != nullptr ? std::wstring_view(text) : std::wstring_view());
}

bool CYoutubeSingleVideoFilesHtmlParser::Parse(std::wstring_view text)
{
    // The busy test comes first, so a second caller never empties the list
    // of a parse that is still running.
    if (!BeginParse())
        return false;
    CBusyScope busy(*this);
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
        m_files.Value().clear();
    }
    if (text.empty())
        return true;
    // The scanner reads this parser's stop flag, so Stop ends the scan between characters.
    const CStreamMapScanner scanner(text, *this);
    const auto readMap = [&](const TStreamMap& map) {
        scanner.ForEachEntry(map, [&](std::size_t s, std::size_t e) { ParseStreamEntry(scanner, map, s, e); });
    };
    TStreamMap map;
    if (scanner.FindQueryMap(CStreamMapScanner::TQueryContext::Page, map))
        readMap(map);
    // The JSON map is tried only when the query map gave nothing, so files from the two forms are
    // never mixed.
    if (GetFileCount(0) == 0 && scanner.FindJsonMap(map))
        readMap(map);
    return true;
}

int CYoutubeSingleVideoFilesHtmlParser::GetFileCount(std::uint64_t)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
    return static_cast<int>(m_files.Value().size());
}

bool CYoutubeSingleVideoFilesHtmlParser::GetFile(std::uint64_t, int index, TMediaFile& file)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
    const auto& files = m_files.Value();
    // A negative or too large index returns false and leaves file untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= files.size())
        return false;
    file = files[static_cast<std::size_t>(index)];
    return true;
}

void CYoutubeSingleVideoFilesHtmlParser::ParseStreamEntry(const CStreamMapScanner& scanner, const TStreamMap& map,
                                                          std::size_t s, std::size_t e)
{
    // The fields of a page entry may stand in any order; all three are
    // required.
    std::wstring value;
    // Each search starts at the entry's start s, so field order does not matter. A missing field
    // or a stop drops the whole entry.
    if (!scanner.FindFieldValue(map, s, e, L"url", value) || IsStopped())
        return;
    TMediaFile file;
    // Up to two passes of address decoding, so an address encoded twice comes out plain.
    file.url = DecodeAddress(value, 2);

    if (!scanner.FindFieldValue(map, s, e, L"itag", value) || IsStopped())
        return;
    // The raw itag text is kept. An itag the table lacks leaves width and height as TMediaFile set
    // them.
    file.itag = value;
    GetFrameSizeByItag(ReadDecimal(value), file.width, file.height);

    if (!scanner.FindFieldValue(map, s, e, L"type", value) || IsStopped())
        return;
    // Both passes turn '+' into a space, so "video/mp4;+codecs" gives "video/mp4; codecs".
    file.mimeType = DecodeValue(value, 2, TPlus::EveryPass);
    file.format = GetMediaFormatByMimeType(file.mimeType);
    file.formatFromType = 1;

    std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
    m_files.Value().push_back(std::move(file));
}

} // namespace tarvell::dwnld::youtube
