#pragma once
// Reader of compiled translation catalogs (GNU .mo files). The catalog is
// data only: it is read into memory, checked and then looked up by string
// id. Entries carry the decimal string id as their context (msgctxt) and
// the English text as msgid; the translation is the text served.
//
// A file is refused as a whole when anything in it is out of order: a wrong
// magic number or revision, a table or string outside the file, text that is
// not well-formed UTF-8, or a header that declares another character set.
// Entries without a numeric context are ignored (the header, strays).
// Immutable after loading; any thread may look up texts without a lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvell::i18n {

class CMoCatalog {
public:
    // Largest file that is read; catalogs of this program are a few KiB.
    static constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
    // Longest text served, in characters; longer entries are left out so that
    // their English default is shown rather than a cut text.
    static constexpr std::size_t kMaxTextLength = 65535;

    // Reads and checks the file. Null when it is missing, not a regular file,
    // too large or not a valid catalog; status (optional) then holds the
    // Win32 number of the reason (2, 5, 13 for invalid data ...).
    static std::unique_ptr<const CMoCatalog> Load(const std::wstring& path, std::uint32_t* status = nullptr);
    // Checks and takes the bytes of a catalog; null when they are not valid.
    static std::unique_ptr<const CMoCatalog> Parse(std::string_view bytes);

    // The text of the id, or null when the catalog has none (or an empty one).
    const std::wstring* Find(std::uint32_t id) const;

    // LoadStringW's contract: copies as much of the text as fits into the
    // buffer of bufferMax characters, terminates it and returns the number of
    // characters copied; 0 for a missing or empty entry (the buffer then
    // holds an empty text) and for a null buffer or bufferMax below 1.
    int LoadString(std::uint32_t id, wchar_t* buffer, int bufferMax) const;

    std::size_t GetCount() const { return m_texts.size(); }

private:
    CMoCatalog() = default;
    std::unordered_map<std::uint32_t, std::wstring> m_texts;
};

} // namespace tarvell::i18n
