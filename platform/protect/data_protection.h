#pragma once
// Per-user protection of small secrets (the stored proxy password): data
// sealed with a key that only this user can read, so a copied settings file
// does not give the secret away. The key is 32 random bytes in the file
// TARVELL/keys/user.key of the user's configuration folder, mode 0600 in a
// folder of mode 0700, made once on first use (never half-written: it is
// written under a temporary name and linked into place). Sealing uses
// libsodium's crypto_secretbox: a random nonce followed by the sealed bytes.
// There is no fallback: without a usable key nothing is sealed or opened.
// Any thread may call these.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvell::platform {

// 0 and the sealed bytes; else an error number (the key cannot be read or
// made) and `sealed` is untouched.
std::uint32_t ProtectData(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& sealed);

// 0 and the plain bytes; 13 when the data was not sealed with this user's
// key (or is damaged); 2 when there is no key; else the key's read error.
std::uint32_t UnprotectData(const std::vector<std::uint8_t>& sealed, std::vector<std::uint8_t>& plain);

// The key file's path (UTF-8); empty when no configuration folder is known.
std::string GetUserKeyPath();

} // namespace tarvell::platform
