#pragma once
// Takes the list of downloadable files from the text of a watch page: it
// searches the page's script for the stream map, in the query form
// ("fmt_stream_map=" with encoded fields) or the JSON form
// ("fmt_stream_map": "..."), and builds one file per entry that has an
// address, a stream number and a type. Reads no signature and no quality.
// The recognizer calls Parse, then GetFileCount/GetFile, then Stop, on its
// own thread; Stop may also come from any other thread. Each lock is held
// only around one read, write or copy.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/sys/safe_data_holder.h"
#include "recognition/dwnld/dwnld_files_provider.h"
#include "recognition/dwnld/parser_base.h"
#include "recognition/pages/stream_map_scanner.h"

namespace tarvell::dwnld::youtube {

class CYoutubeSingleVideoFilesHtmlParser : public tarvell::dwnld::CParserBase,
                                           public tarvell::dwnld::CDwnldFilesProvider {
public:
    CYoutubeSingleVideoFilesHtmlParser() = default;
    ~CYoutubeSingleVideoFilesHtmlParser() override;

    // False only while another Parse runs. An empty text empties the list.
    bool Parse(const wchar_t* text);
    bool Parse(std::wstring_view text);

    // CDwnldFilesProvider: the item id is not looked at.
    int GetFileCount(std::uint64_t itemId) override;
    bool GetFile(std::uint64_t itemId, int index, TMediaFile& file) override;

private:
    void ParseStreamEntry(const CStreamMapScanner& scanner, const TStreamMap& map, std::size_t s,
                          std::size_t e);

    tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>> m_files;
};

} // namespace tarvell::dwnld::youtube
