#pragma once
// Gives recognized media items. Implementations copy items out under their
// own locks, so callers on any thread get a consistent record.
#include <cstdint>

#include "recognition/dwnld/media_item.h"

namespace tarvell::dwnld {

// The test handed to FindItem: answers 0 when the item matches.
class CMediaItemPredicate {
public:
    virtual ~CMediaItemPredicate() = default;
    virtual int Test(const TMediaItem& item) const = 0;
};

class CDwnldItemProvider {
public:
    virtual ~CDwnldItemProvider() = default;
    virtual int GetItemCount() = 0;
    // False when the index is out of range.
    virtual bool GetItem(int index, TMediaItem& item) = 0;
    // False when no held item has that id.
    virtual bool GetItemById(std::uint64_t itemId, TMediaItem& item) = 0;
    // The first held item for which the predicate answers 0; false for a null
    // predicate or when none matches.
    virtual bool FindItem(const CMediaItemPredicate* predicate, TMediaItem& item) = 0;
};

} // namespace tarvell::dwnld
