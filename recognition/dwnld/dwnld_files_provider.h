#pragma once
// Gives the media files of an item, copied out under the holder's lock.
#include <cstdint>

#include "recognition/dwnld/media_file.h"

namespace tarvell::dwnld {

class CDwnldFilesProvider {
public:
    virtual ~CDwnldFilesProvider() = default;
    // 0 when the item is not held.
    virtual int GetFileCount(std::uint64_t itemId) = 0;
    // False when the item or the index is not held.
    virtual bool GetFile(std::uint64_t itemId, int index, TMediaFile& file) = 0;
};

} // namespace tarvell::dwnld
