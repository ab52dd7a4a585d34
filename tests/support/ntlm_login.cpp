// The low-level MD4 and DES calls are what NTLM version 1 is made of; the
// EVP forms of both live only in OpenSSL's legacy provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tests/support/ntlm_login.h"

#include "platform/text/utf8.h"
#include "tests/support/base64.h"

#include <openssl/des.h>
#include <openssl/md4.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarvell::test {
namespace {

constexpr unsigned char kServerChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
constexpr std::uint32_t kFlagUnicode = 0x00000001;
constexpr std::uint32_t kFlagNtlm = 0x00000200;

std::uint32_t Read16(const std::vector<unsigned char>& m, std::size_t at)
{
    return std::uint32_t(m[at]) | std::uint32_t(m[at + 1]) << 8;
}

std::uint32_t Read32(const std::vector<unsigned char>& m, std::size_t at)
{
    return Read16(m, at) | Read16(m, at + 2) << 16;
}

void Put32(std::vector<unsigned char>& m, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The message after "NTLM ", when it has the signature; empty otherwise.
std::vector<unsigned char> Message(const std::string& authorization)
{
    if (authorization.rfind("NTLM ", 0) != 0)
        return {};
    std::vector<unsigned char> m = FromBase64(std::string_view(authorization).substr(5));
    if (m.size() < 12 || std::memcmp(m.data(), "NTLMSSP\0", 8) != 0)
        return {};
    return m;
}

// A security buffer's bytes (length, room, offset at `at`); false when they
// lie outside the message.
bool Field(const std::vector<unsigned char>& m, std::size_t at, std::vector<unsigned char>& out)
{
    if (m.size() < at + 8)
        return false;
    const std::uint32_t length = Read16(m, at);
    const std::uint32_t offset = Read32(m, at + 4);
    if (offset > m.size() || length > m.size() - offset)
        return false;
    out.assign(m.begin() + offset, m.begin() + offset + length);
    return true;
}

// UTF-16LE of a login in UTF-8, as Windows reads it: what a right answer
// is computed from.
std::vector<unsigned char> Utf16Le(const std::string& utf8)
{
    std::vector<unsigned char> out;
    const auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<unsigned char>(unit & 0xFF));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    };
    for (const wchar_t w : tarvell::platform::DecodeUtf8(utf8)) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// One 8-byte DES key from 7 bytes: each output byte takes the next 7 bits,
// its low bit left for a parity that DES ignores.
void DesKey(const unsigned char* in, DES_cblock& key)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 7; ++i)
        bits = bits << 8 | in[i];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<unsigned char>(((bits >> (49 - 7 * i)) & 0x7F) << 1);
}

// The NT response of version 1: the challenge under DES with each third of
// the password's MD4 hash, padded to 21 bytes.
std::vector<unsigned char> NtResponse(const std::string& password)
{
    const std::vector<unsigned char> unicode = Utf16Le(password);
    unsigned char hash[21] = {};
    MD4(unicode.data(), unicode.size(), hash);
    std::vector<unsigned char> out(24);
    for (int i = 0; i < 3; ++i) {
        DES_cblock key;
        DesKey(hash + 7 * i, key);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&key, &schedule);
        DES_cblock in;
        std::memcpy(in, kServerChallenge, 8);
        DES_ecb_encrypt(&in, reinterpret_cast<DES_cblock*>(out.data() + 8 * i), &schedule, DES_ENCRYPT);
    }
    return out;
}

} // namespace

ENtlmMessage NtlmMessageKind(const std::string& authorization)
{
    const std::vector<unsigned char> m = Message(authorization);
    if (m.empty())
        return ENtlmMessage::None;
    switch (Read32(m, 8)) {
    case 1: return ENtlmMessage::Negotiate;
    case 3: return ENtlmMessage::Authenticate;
    default: return ENtlmMessage::None;
    }
}

std::string NtlmChallenge()
{
    // Signature, type 2, an empty target name, the flags, the challenge.
    std::vector<unsigned char> m(32, 0);
    std::memcpy(m.data(), "NTLMSSP\0", 8);
    Put32(m, 8, 2);
    Put32(m, 16, 32);
    Put32(m, 20, kFlagUnicode | kFlagNtlm);
    std::memcpy(m.data() + 24, kServerChallenge, 8);
    return "NTLM " + ToBase64(std::string_view(reinterpret_cast<const char*>(m.data()), m.size()));
}

bool NtlmAnswerMatches(const std::string& authorization, const std::string& user, const std::string& password)
{
    const std::vector<unsigned char> m = Message(authorization);
    std::vector<unsigned char> nt, name;
    if (m.size() < 64 || Read32(m, 8) != 3 || !Field(m, 20, nt) || !Field(m, 36, name))
        return false;
    const bool unicode = (Read32(m, 60) & kFlagUnicode) != 0;
    const std::vector<unsigned char> expectedName = unicode ? Utf16Le(user) : std::vector<unsigned char>(user.begin(), user.end());
    return name == expectedName && nt == NtResponse(password);
}

} // namespace tarvell::test
