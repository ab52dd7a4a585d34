#pragma once
// Reads the video-information answer of the video site into one media item
// and the list of its files. The recognizer owns one parser, hands it the
// whole body (converted from UTF-8) on its own thread and then reads the
// results through the two provider interfaces; Stop may come from any
// thread. Each of the four locks (busy, stop, item, files) is held only
// around one read, write or copy, never two at once. The parser only copies
// text: a file's signature is taken from the answer, never computed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sys/safe_data_holder.h"
#include "recognition/dwnld/dwnld_files_provider.h"
#include "recognition/dwnld/dwnld_item_provider.h"
#include "recognition/dwnld/parser_base.h"
#include "recognition/pages/stream_map_scanner.h"

namespace tarvell::dwnld::youtube {

class CYoutubeGetVideoInfoParser : public tarvell::dwnld::CParserBase,
                                   public tarvell::dwnld::CDwnldItemProvider,
                                   public tarvell::dwnld::CDwnldFilesProvider {
public:
    CYoutubeGetVideoInfoParser() = default;
    ~CYoutubeGetVideoInfoParser() override;

    // False only while another Parse runs. An empty text clears the results.
    bool Parse(const wchar_t* text);
    bool Parse(std::wstring_view text);

    // CDwnldItemProvider: always one item.
    int GetItemCount() override { return 1; }
    bool GetItem(int index, TMediaItem& item) override;
    bool GetItemById(std::uint64_t itemId, TMediaItem& item) override;
    bool FindItem(const CMediaItemPredicate* predicate, TMediaItem& item) override;

    // CDwnldFilesProvider: the item id is not looked at.
    int GetFileCount(std::uint64_t itemId) override;
    bool GetFile(std::uint64_t itemId, int index, TMediaFile& file) override;

private:
    void ClearResults();
    void ParseItemFields(std::wstring_view text);
    void ParseStreamMap(const CStreamMapScanner& scanner, const TStreamMap& map);
    void ParseStreamEntry(const CStreamMapScanner& scanner, const TStreamMap& map, std::size_t s,
                          std::size_t e);

    tarvell::sys::CSafeDataHolder<TMediaItem> m_item;
    tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>> m_files;
};

} // namespace tarvell::dwnld::youtube
