/*
 * Reads GNU gettext binary catalogs (.mo) into a map from numeric string id to wide text. Load
 * reads the whole file, rejecting anything that is not a regular file within the size limit, and
 * hands the bytes to Parse. Parse checks the header, the bounds and UTF-8 of every string, and the
 * header's charset, then keeps the entries whose context is a decimal id. Both hand out the
 * catalog as const, so Find and LoadString only read the map.
 */
#include "localisation/strings/mo_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "core/util/text_utils.h"

namespace tarvell::i18n {

namespace {

// The same value read in the wrong byte order gives kMagicSwapped. That tells Parse the file was
// written big-endian and every later word must be read reversed.
constexpr std::uint32_t kMagic = 0x950412deu;
constexpr std::uint32_t kMagicSwapped = 0xde120495u;
// The header is seven 32-bit words; Parse reads only the first five and ignores the hash table the
// last two describe.
constexpr std::size_t kHeaderSize = 28;

// The caller must ensure offset + 4 lies within bytes; Parse does so with its table checks before
// reading entries.
std::uint32_t ReadWord(std::string_view bytes, std::size_t offset, bool swapped)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    if (swapped)
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequences. Appends to out; false on the first fault.
bool DecodeUtf8(std::string_view text, std::wstring* out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F; extra = 1; min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F; extra = 2; min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07; extra = 3; min = 0x10000;
        } else {
            return false;
        }
        if (extra > text.size() - i - 1)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 =
            // 0xE9. Lead bytes C0 and C1 are refused above, and other overlong forms fail the min
            // test.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (out)
            out->push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return true;
}

// A decimal string id: digits only, no sign, within 32 bits.
std::optional<std::uint32_t> ParseId(std::string_view text)
{
    // Ten digits is the most 32 bits can need; a ten-digit value above 0xFFFFFFFF is caught below.
    // Leading zeros are accepted, so 007 is id 7.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string ToLowerAscii(std::string_view text)
{
    std::string s(text);
    for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return s;
}

// The header (translation of the empty msgid) may name a character set;
// only UTF-8 and its ASCII subset are read.
bool HeaderCharsetIsUtf8(std::string_view header)
{
    const std::string lower = ToLowerAscii(header);
    const std::size_t pos = lower.find("charset=");
    if (pos == std::string::npos)
        return true;
    // For charset=UTF-8 followed by a newline, the value ends at the newline and reads utf-8; a
    // header with no charset entry is accepted.
    std::size_t end = pos + 8;
    while (end < lower.size() && lower[end] != '\n' && lower[end] != ';' && lower[end] != ' ' && lower[end] != '\r')
        ++end;
    const std::string charset = lower.substr(pos + 8, end - pos - 8);
    return charset == "utf-8" || charset == "utf8" || charset == "ascii" || charset == "us-ascii";
}

} // namespace

std::unique_ptr<const CMoCatalog> CMoCatalog::Parse(std::string_view bytes)
{
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxFileSize)
        return nullptr;
    const std::uint32_t magic = ReadWord(bytes, 0, false);
    if (magic != kMagic && magic != kMagicSwapped)
        return nullptr;
    const bool swapped = magic == kMagicSwapped;
    // Major revisions 0 and 1 share the layout read here.
    const std::uint32_t revision = ReadWord(bytes, 4, swapped);
    if ((revision >> 16) > 1)
        return nullptr;
    const std::uint64_t count = ReadWord(bytes, 8, swapped);
    const std::uint64_t originals = ReadWord(bytes, 12, swapped);
    const std::uint64_t translations = ReadWord(bytes, 16, swapped);
    const std::uint64_t size = bytes.size();
    // Values are widened to 64 bits so count * 8 and offset + length cannot overflow; both tables
    // of 8-byte entries must lie within the file.
    if (originals + count * 8 > size || translations + count * 8 > size)
        return nullptr;

    std::unique_ptr<CMoCatalog> catalog(new CMoCatalog());
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t oLen = ReadWord(bytes, originals + i * 8, swapped);
        const std::uint64_t oOff = ReadWord(bytes, originals + i * 8 + 4, swapped);
        const std::uint64_t tLen = ReadWord(bytes, translations + i * 8, swapped);
        const std::uint64_t tOff = ReadWord(bytes, translations + i * 8 + 4, swapped);
        if (oOff + oLen > size || tOff + tLen > size)
            return nullptr;
        const std::string_view original = bytes.substr(oOff, oLen);
        const std::string_view translation = bytes.substr(tOff, tLen);
        // One malformed string anywhere rejects the whole catalog, even in an entry that would
        // have been skipped.
        if (!DecodeUtf8(original, nullptr) || !DecodeUtf8(translation, nullptr))
            return nullptr;

        const std::size_t separator = original.find('\x04');
        if (separator == std::string_view::npos) {
            // Only the empty msgid, the header, has its charset checked; any other entry without a
            // context is skipped.
            if (original.empty() && !HeaderCharsetIsUtf8(translation))
                return nullptr;
            continue;
        }
        // The context before the separator holds the id: an original of 42, separator, Open serves
        // id 42, and a non-numeric context is skipped.
        const std::optional<std::uint32_t> id = ParseId(original.substr(0, separator));
        if (!id)
            continue;
        // Of plural forms only the first is served.
        const std::string_view text = translation.substr(0, translation.find('\0'));
        if (text.empty())
            continue;
        std::wstring wide;
        DecodeUtf8(text, &wide);
        if (wide.size() > kMaxTextLength)
            continue;
        catalog->m_texts.emplace(*id, std::move(wide));
    }
    return catalog;
}

std::unique_ptr<const CMoCatalog> CMoCatalog::Load(const std::wstring& path, std::uint32_t* status)
{
    std::uint32_t dummy = 0;
    std::uint32_t& result = status ? *status : dummy;
    result = 0;
    const std::string narrow = tarvell::util::WideToUtf8(path);
    if (narrow.empty()) {
        result = 2;
        return nullptr;
    }
    // Non-blocking, so that a FIFO in the catalog's place cannot stall us.
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // The result is 5 for a refused permission and 2 for any other open failure. Below, it is
        // 13 for a non-regular, oversized or unparsable file and 30 for a short read.
        result = (errno == EACCES || errno == EPERM) ? 5 : 2;
        return nullptr;
    }
    std::string bytes;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxFileSize;
    if (!ok)
        result = 13;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Interrupted reads are retried. A read of 0, as when the file shrank after fstat,
            // stops the loop, and the size check below then fails.
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done != bytes.size()) {
            ok = false;
            result = 30;
        }
    }
    ::close(fd);
    if (!ok)
        return nullptr;
    std::unique_ptr<const CMoCatalog> catalog = Parse(bytes);
    if (!catalog)
        result = 13;
    return catalog;
}

const std::wstring* CMoCatalog::Find(std::uint32_t id) const
{
    const auto it = m_texts.find(id);
    return it == m_texts.end() ? nullptr : &it->second;
}

int CMoCatalog::LoadString(std::uint32_t id, wchar_t* buffer, int bufferMax) const
{
    if (!buffer || bufferMax < 1)
        return 0;
    const std::wstring* text = Find(id);
    if (!text) {
        buffer[0] = L'\0';
        return 0;
    }
    // A text longer than bufferMax - 1 is cut to fit: 1500 characters into 1024 slots returns
    // 1023, which is how GetResString detects a cut text.
    const std::size_t n = std::min(text->size(), static_cast<std::size_t>(bufferMax) - 1);
    std::copy_n(text->data(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

} // namespace tarvell::i18n
