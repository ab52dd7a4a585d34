/*
 * Seals and opens small byte strings with a per-user secret key kept in a file. ProtectData and
 * UnprotectData each make sure libsodium is initialised once per process, find the key path, and
 * read the key into a TKey that zeroes itself when it goes out of scope. Only ProtectData creates
 * the key when its file does not exist. A sealed buffer is the random nonce followed by
 * crypto_secretbox_easy's output: the authentication tag, then the ciphertext.
 */
#include "platform/protect/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/user_dirs.h"

namespace tarvell::platform {

namespace {

// Returned by UnprotectData for input too short to hold a nonce and a tag, or that fails
// authentication.
constexpr std::uint32_t kInvalidData = 13;

// The key, wiped when it goes out of scope.
struct TKey {
    unsigned char bytes[crypto_secretbox_KEYBYTES] = {};
    ~TKey() { sodium_memzero(bytes, sizeof(bytes)); }
};

// A function-local static is initialised once even when threads race, so sodium_init runs a single
// time; a failed init stays failed for the life of the process.
bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key file must be a regular file, not a symlink (O_NOFOLLOW), owned by the effective user and
// exactly the key's size; anything else is kWinAccessDenied rather than a foreign or short key.
// ProtectData creates a key only when this returns kWinFileNotFound.
std::uint32_t ReadKey(const std::string& path, TKey& key)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ErrnoToWin32(errno, TErrnoContext::kOpenExisting);
    struct stat st {};
    std::uint32_t status = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_size != static_cast<off_t>(sizeof(key.bytes))) {
        status = kWinAccessDenied;
    } else {
        std::size_t done = 0;
        // Reads until the key is full: EINTR retries, while an early end of file or an error stops
        // with kWinAccessDenied.
        while (status == 0 && done < sizeof(key.bytes)) {
            const ssize_t n = read(fd, key.bytes + done, sizeof(key.bytes) - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                status = kWinAccessDenied;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return status;
}

// Writes a new key under a temporary name (created with O_EXCL, mode 0600)
// and links it into place, so a reader never sees part of a key. When
// another process got there first, its key is the one used.
std::uint32_t CreateKey(const std::string& path, TKey& key)
{
    // The key's folder is everything before the last '/', created with mode 0700.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!CreateFolderTree(folder, 0700))
        return kWinPathNotFound;
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the XXXXXX with a unique suffix and creates the file exclusively, so two
    // processes never share a temporary file.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return ErrnoToWin32(errno, TErrnoContext::kCreateFile);
    TKey fresh;
    randombytes_buf(fresh.bytes, sizeof(fresh.bytes));
    std::uint32_t status = fchmod(fd, 0600) == 0 ? 0 : ErrnoToWin32(errno);
    std::size_t done = 0;
    while (status == 0 && done < sizeof(fresh.bytes)) {
        const ssize_t n = write(fd, fresh.bytes + done, sizeof(fresh.bytes) - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            status = n < 0 ? ErrnoToWin32(errno) : kWinWriteFault;
        else
            done += static_cast<std::size_t>(n);
    }
    // fsync runs before the link, so the final name never points at a key that is not yet on disk.
    if (status == 0 && fsync(fd) != 0)
        status = ErrnoToWin32(errno);
    close(fd);
    // Unlike rename, link fails with EEXIST when the key file already exists, so a key placed by
    // another process is never replaced; that key is read and used instead.
    if (status == 0 && link(temp.c_str(), path.c_str()) != 0)
        status = errno == EEXIST ? kWinAlreadyExists : ErrnoToWin32(errno);
    // The temporary name is removed on every path; after a successful link the key stays reachable
    // under path.
    unlink(temp.c_str());
    if (status == kWinAlreadyExists)
        return ReadKey(path, key);
    // The caller's key is filled only once the file is in place; fresh is wiped by its destructor.
    if (status == 0)
        std::copy(std::begin(fresh.bytes), std::end(fresh.bytes), key.bytes);
    return status;
}

} // namespace

// A configuration folder C gives C/TARVELL/keys/user.key.
std::string GetUserKeyPath()
{
    const std::string config = GetUserConfigHome();
    return config.empty() ? std::string() : config + "/TARVELL/keys/user.key";
}

std::uint32_t ProtectData(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& sealed)
{
    if (!SodiumReady())
        return kWinGenFailure;
    const std::string path = GetUserKeyPath();
    if (path.empty())
        return kWinPathNotFound;
    TKey key;
    std::uint32_t status = ReadKey(path, key);
    // Only a missing key file leads to creating one; any other read error is returned as is.
    if (status == kWinFileNotFound)
        status = CreateKey(path, key);
    if (status != 0)
        return status;
    // Layout: nonce, then tag, then ciphertext; a 10-byte plain text gives 24 + 16 + 10 = 50
    // bytes.
    std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    // A fresh random nonce for each call, so sealing the same bytes twice gives different output.
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), out.data(), key.bytes);
    sealed = std::move(out);
    return 0;
}

std::uint32_t UnprotectData(const std::vector<std::uint8_t>& sealed, std::vector<std::uint8_t>& plain)
{
    if (!SodiumReady())
        return kWinGenFailure;
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return kInvalidData;
    const std::string path = GetUserKeyPath();
    if (path.empty())
        return kWinPathNotFound;
    TKey key;
    const std::uint32_t status = ReadKey(path, key);
    if (status != 0)
        return status;
    // boxSize covers tag and ciphertext: 50 sealed bytes give 26, and 10 plain bytes.
    const std::size_t boxSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::vector<std::uint8_t> out(boxSize - crypto_secretbox_MACBYTES);
    // Fails for a different key or any changed byte; plain is then left untouched.
    if (crypto_secretbox_open_easy(out.data(), sealed.data() + crypto_secretbox_NONCEBYTES, boxSize, sealed.data(),
                                   key.bytes) != 0)
        return kInvalidData;
    plain = std::move(out);
    return 0;
}

} // namespace tarvell::platform
