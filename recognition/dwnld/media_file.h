#pragma once
// One downloadable file of a media item. A plain value, copied whole.
#include <cstdint>
#include <string>

namespace tarvell::dwnld {

struct TMediaFile {
    std::uint64_t fileId = 0;    // 1-based within its item, in the order found
    std::uint64_t parentId = 0;
    int format = 0;              // TVideoFormat, 0 = none
    int formatFromType = 0;
    std::wstring url;            // with the signature parameter already appended
    std::wstring reservedText;
    std::wstring mimeType;
    std::wstring quality;
    std::wstring signature;
    std::wstring itag;
    std::int64_t size = 0;       // 0 until a size probe fills it
    int reserved1[5] = {0, 0, 0, 0, 0};
    std::uint64_t reserved2 = 0;
    int reserved3 = 0;
    int width = 0;
    int height = 0;
    int reserved4 = 0;

    TMediaFile() = default;
    TMediaFile(const TMediaFile&) = default;
    TMediaFile& operator=(const TMediaFile&) = default;

    // The file's line in the file list: format name (or "Unknown"), then the
    // frame size when known, then the size when known.
    void GetDescription(std::wstring& text) const;

    // Copies the data, keeping this file's own file and parent ids.
    void CopyDataFrom(const TMediaFile& source)
    {
        if (&source == this)
            return;
        const std::uint64_t id = fileId, parent = parentId;
        *this = source;
        fileId = id;
        parentId = parent;
    }
};

} // namespace tarvell::dwnld
