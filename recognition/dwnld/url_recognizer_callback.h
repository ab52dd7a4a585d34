#pragma once
// Recognition events: a recognizer reports to the URL processor, the
// processor to the main window. Raised on the thread that runs the
// recognition, with none of the raiser's locks held, so the receiver may call
// back into the raiser. The owner id is that of the raising recognizer or
// processor; mode is the mode handed to Recognize (1 from the processor).
#include <cstdint>

#include "core/sys/result.h"

namespace tarvell::dwnld {

class CUrlRecognizerCallback {
public:
    virtual ~CUrlRecognizerCallback() = default;
    virtual void OnRecognizeBegin(std::uint64_t ownerId, int mode) = 0;
    virtual void OnRecognizeEnd(std::uint64_t ownerId, int mode) = 0;
    virtual void OnItemBegin(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode) = 0;
    // The item is recognized: its data and files can be read from the owner.
    virtual void OnItemEnd(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int mode) = 0;
    // Raised by no component of the program.
    virtual void OnItemNotify(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int code) = 0;
    virtual void OnItemError(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, TResult result) = 0;
};

} // namespace tarvell::dwnld
