#pragma once
// Lower-case hex of a message digest, for checks of downloaded bytes and the
// test server's Digest login.
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace tarvell::test {

// Empty when the digest cannot be computed.
inline std::string DigestHex(const EVP_MD* md, std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1)
        return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace tarvell::test
