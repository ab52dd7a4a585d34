/*
 * Builds compiled MO catalogs byte by byte and writes them into temporary folders, one folder per
 * test. MoText and MoHeader make the entries, BuildMo lays out the header, the two tables and the
 * strings in either byte order, and WriteBytes puts the bytes on disk. CTempFolder owns a freshly
 * made folder and removes its whole tree when destroyed.
 */
#pragma once
// Test helpers that write translation catalogs into a temporary folder: the
// .mo bytes are built here directly (either byte order), so the tests need
// no tool and can also write broken files on purpose.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/text_utils.h"

namespace clipvane_test {

struct TMoEntry {
    std::string original;     // msgctxt "\x04" msgid, or "" for the header
    std::string translation;
};

// An entry as a catalog of this program holds it.
inline TMoEntry MoText(std::uint32_t id, const std::string& english, const std::string& translation)
{
    // The string id stands as the context and is joined to the English text by the 0x04 separator.
    // For example, id 10064 with "Unknown URL" gives the original "10064\x04Unknown URL".
    return {std::to_string(id) + '\x04' + english, translation};
}

inline TMoEntry MoHeader(const std::string& charset = "UTF-8")
{
    return {"", "Content-Type: text/plain; charset=" + charset + "\nContent-Transfer-Encoding: 8bit\n"};
}

inline std::string BuildMo(std::vector<TMoEntry> entries, bool bigEndian = false)
{
    // The entries are taken by value and sorted by original, comparing char values. The header's
    // empty original therefore always lands first.
    std::sort(entries.begin(), entries.end(),
              [](const TMoEntry& a, const TMoEntry& b) { return a.original < b.original; });
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    std::string out;
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? (24 - 8 * i) : (8 * i);
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    };
    // The header is seven 4-byte words, 28 bytes in all, and each table slot is a length plus an
    // offset, 8 bytes. With n = 3, the translations table starts at 52 and the strings at 76.
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * n;
    std::uint32_t offset = translations + 8 * n;
    // The header words are: magic, revision 0, count, the two table offsets, a hash size of 0, and
    // a hash offset equal to the start of the strings. The magic is written in the chosen byte
    // order like every other word, which is what lets a reader tell the two orders apart.
    word(0x950412deu);
    word(0);
    word(n);
    word(originals);
    word(translations);
    word(0);
    word(offset);
    std::string strings;
    std::vector<std::uint32_t> oTable, tTable;
    for (const TMoEntry& e : entries) {
        oTable.push_back(static_cast<std::uint32_t>(e.original.size()));
        // Recorded lengths leave out the NUL written after each string. Every original is stored
        // before any translation.
        oTable.push_back(offset + static_cast<std::uint32_t>(strings.size()));
        strings += e.original;
        strings.push_back('\0');
    }
    for (const TMoEntry& e : entries) {
        tTable.push_back(static_cast<std::uint32_t>(e.translation.size()));
        tTable.push_back(offset + static_cast<std::uint32_t>(strings.size()));
        strings += e.translation;
        strings.push_back('\0');
    }
    for (std::uint32_t v : oTable)
        word(v);
    for (std::uint32_t v : tTable)
        word(v);
    return out + strings;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

// A fresh folder under TMPDIR for one test, removed afterwards.
class CTempFolder {
public:
    CTempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/l10n_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp rewrites the XXXXXX in place, so it needs this writable NUL-terminated copy. On
        // failure m_path stays empty and the destructor removes nothing.
        if (::mkdtemp(buffer.data()))
            m_path = buffer.data();
    }
    ~CTempFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::wstring WidePath() const { return tarvell::util::Utf8ToWide(m_path.string()); }

private:
    std::filesystem::path m_path;
};

} // namespace clipvane_test
