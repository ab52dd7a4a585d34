#pragma once
// One recognized video: its texts, ids and counters. A plain value: holders
// copy it whole under their own locks and never share one between threads.
#include <cstdint>
#include <string>

namespace tarvell::dwnld {

struct TMediaItem {
    struct _TDate64 {
        std::uint16_t year = 1900;
        std::uint16_t month = 1;
        std::uint16_t day = 1;
        std::uint64_t value = 0;
    };
    struct _TDate32 {
        std::uint16_t year = 1900;
        std::uint16_t month = 1;
        std::uint16_t day = 1;
        std::uint32_t value = 0;
    };

    std::uint64_t itemId = 0;
    std::uint64_t parentItemId = 0;
    std::uint64_t providerId = 0;
    int kind = 0;
    int typeId = 0;
    int typeFlag = 0;
    int reserved1 = 0;
    bool recognizeFurther = false;
    std::wstring pageUrl;
    std::wstring sourceUrl;     // the item is present only while this is not empty
    std::wstring title;
    std::wstring thumbnailUrl;
    std::wstring reservedText;
    std::wstring author;
    std::wstring artist;
    std::wstring category;
    std::wstring tags;
    std::wstring description;
    int reserved2 = 0;
    std::int64_t lengthSeconds = 0;
    std::uint64_t reserved3[3] = {0, 0, 0};
    _TDate64 firstDate;
    _TDate32 secondDate;

    TMediaItem() = default;
    TMediaItem(const TMediaItem&) = default;
    TMediaItem& operator=(const TMediaItem&) = default;

    void Clear() { *this = TMediaItem(); }

    // Copies the data, keeping this item's own item, parent and provider ids.
    void CopyDataFrom(const TMediaItem& source)
    {
        if (&source == this)
            return;
        const std::uint64_t id = itemId, parent = parentItemId, provider = providerId;
        *this = source;
        itemId = id;
        parentItemId = parent;
        providerId = provider;
    }

    bool IsPresent() const { return !sourceUrl.empty(); }
};

} // namespace tarvell::dwnld
