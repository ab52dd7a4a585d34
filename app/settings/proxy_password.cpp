/*
 * Stores and restores the proxy password. Encoding turns the text into UTF-16LE bytes, seals them
 * with the platform's data protection, and writes the marker followed by standard Base64. Decoding
 * reverses each step and wipes the plain bytes with sodium_memzero. A value without the marker is
 * read in the older form: Base64 of big-endian UTF-16, with the leading product short code
 * removed.
 */
#include "app/settings/proxy_password.h"

#include <sodium.h>

#include <cstdint>
#include <vector>

#include "localisation/tables/product_table.h"
#include "platform/protect/data_protection.h"

namespace apputil {

namespace {

// Uses the standard Base64 alphabet. Any other character, '=' padding included, gives -1, which
// ends the old-format decoding.
int Base64Value(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        return c - L'A';
    if (c >= L'a' && c <= L'z')
        return c - L'a' + 26;
    if (c >= L'0' && c <= L'9')
        return c - L'0' + 52;
    if (c == L'+')
        return 62;
    if (c == L'/')
        return 63;
    return -1;
}

// UTF-16 code units, pairs of surrogates joined into one character.
std::wstring FromUtf16(const std::vector<std::uint16_t>& units)
{
    std::wstring text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        // A high surrogate followed by a low one becomes one character: D83D DE00 gives 0x1F600. A
        // lone surrogate is kept as its own unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            text += static_cast<wchar_t>(u);
        }
    }
    return text;
}

std::vector<std::uint8_t> ToUtf16Le(std::wstring_view text)
{
    std::vector<std::uint8_t> bytes;
    auto put = [&bytes](std::uint32_t unit) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        // Characters above 0xFFFF become surrogate pairs, so 0x1F600 gives D83D DE00. Values above
        // 0x10FFFF become U+FFFD, and each unit is written low byte first.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            put(0xD800 | (c >> 10));
            put(0xDC00 | (c & 0x3FF));
        } else {
            put(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    return bytes;
}

} // namespace

bool EncodeProxyPassword(std::wstring_view plain, std::wstring& stored)
{
    // An empty password is stored empty, without sealing.
    if (plain.empty()) {
        stored.clear();
        return true;
    }
    std::vector<std::uint8_t> bytes = ToUtf16Le(plain);
    std::vector<std::uint8_t> sealed;
    const std::uint32_t status = tarvell::platform::ProtectData(bytes, sealed);
    // The plain bytes are wiped before the status is checked, so a failed seal wipes them too.
    sodium_memzero(bytes.data(), bytes.size());
    if (status != 0)
        return false;
    // The encoded length counts a terminating NUL, which the resize drops: 20 sealed bytes give 28
    // characters plus the NUL.
    const std::size_t length = sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string base64(length, '\0');
    sodium_bin2base64(base64.data(), length, sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    base64.resize(length - 1);
    stored = kProtectedPasswordMarker;
    stored.append(base64.begin(), base64.end());
    return true;
}

bool DecodeProxyPassword(std::wstring_view stored, std::wstring& plain)
{
    const std::wstring_view marker(kProtectedPasswordMarker);
    // A value without the marker is taken as the old format, and that path always succeeds.
    if (stored.substr(0, marker.size()) != marker) {
        plain = DecodeOldProxyPassword(stored, g_CurrentProduct.shortCode);
        return true;
    }
    plain.clear();
    const std::wstring_view body = stored.substr(marker.size());
    std::string base64;
    for (wchar_t c : body) {
        // Base64 text is ASCII, so any wider character rejects the value.
        if (c > 0x7F)
            return false;
        base64 += static_cast<char>(c);
    }
    // Decoded data is never longer than its Base64 text, so this buffer is large enough.
    std::vector<std::uint8_t> sealed(base64.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), base64.data(), base64.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    sealed.resize(length);
    std::vector<std::uint8_t> bytes;
    // An odd byte count cannot be UTF-16, so the value is rejected.
    if (tarvell::platform::UnprotectData(sealed, bytes) != 0 || bytes.size() % 2 != 0)
        return false;
    std::vector<std::uint16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    sodium_memzero(bytes.data(), bytes.size());
    plain = FromUtf16(units);
    return true;
}

std::wstring DecodeOldProxyPassword(std::wstring_view stored, std::wstring_view shortCode)
{
    std::vector<std::uint8_t> bytes;
    bool latin1 = true;
    for (wchar_t c : stored) {
        // Any character above 255 skips decoding entirely, which leaves the result empty.
        if (static_cast<std::uint32_t>(c) > 255) {
            latin1 = false;
            break;
        }
    }
    if (latin1) {
        std::uint32_t group = 0;
        int count = 0;
        for (wchar_t c : stored) {
            const int value = Base64Value(c);
            if (value < 0)
                break;
            group = (group << 6) | static_cast<std::uint32_t>(value);
            if (++count == 4) {
                bytes.push_back(static_cast<std::uint8_t>(group >> 16));
                bytes.push_back(static_cast<std::uint8_t>(group >> 8));
                bytes.push_back(static_cast<std::uint8_t>(group));
                group = 0;
                count = 0;
            }
        }
        // Two leftover characters carry 12 bits and give one byte; three carry 18 bits and give
        // two. A single leftover character is dropped.
        if (count == 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 4));
        } else if (count == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 10));
            bytes.push_back(static_cast<std::uint8_t>(group >> 2));
        }
    }
    std::vector<std::uint16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    std::wstring text = FromUtf16(units);
    // With short code "AB", "ABsecret" yields "secret". Text that does not start with the code is
    // returned whole.
    if (!text.empty() && !shortCode.empty() && text.size() >= shortCode.size() &&
        std::wstring_view(text).substr(0, shortCode.size()) == shortCode)
        text.erase(0, shortCode.size());
    return text;
}

} // namespace apputil
