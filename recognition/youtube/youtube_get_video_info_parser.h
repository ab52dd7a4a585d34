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

namespace tarvell::dwnld::youtube {

// The frame size of a stream number (itag). False, outputs untouched, for an
// itag the table does not name, including every itag outside 5..102.
bool GetFrameSizeByItag(int itag, int& width, int& height);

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

    // The end lists of one form of the stream map.
    struct TEntryForm;

private:

    void ClearResults();
    void ParseItemFields(std::wstring_view text);
    void ParseStreamMapQuery(std::wstring_view text);
    void ParseStreamMapJson(std::wstring_view text);
    void ParseStreamMap(std::wstring_view text, std::size_t begin, std::size_t end, const TEntryForm& form);
    bool ParseNextStreamEntry(std::wstring_view text, std::size_t from, std::size_t mapEnd,
                              const TEntryForm& form, std::size_t& next);
    void ParseStreamEntry(std::wstring_view text, std::size_t u, std::size_t e, const TEntryForm& form);
    bool FindFieldValue(std::wstring_view text, std::size_t u, std::size_t e, std::wstring_view key,
                        const TEntryForm& form, std::wstring& value);
    bool ReadValue(std::wstring_view text, std::size_t from, std::size_t end,
                   const std::vector<std::wstring_view>& ends, std::wstring& value);

    tarvell::sys::CSafeDataHolder<TMediaItem> m_item;
    tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>> m_files;
};

} // namespace tarvell::dwnld::youtube
