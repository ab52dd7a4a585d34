#pragma once
// Base64 for the test server's logins (Basic, NTLM), by OpenSSL.
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace tarvell::test {

inline std::string ToBase64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Empty when the text is no base64.
inline std::vector<unsigned char> FromBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return {};
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    std::size_t size = static_cast<std::size_t>(n);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --size;  // EVP_DecodeBlock counts the padding as bytes
    out.resize(size);
    return out;
}

} // namespace tarvell::test
