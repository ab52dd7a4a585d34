/*
 * Tests sealing and opening data with a per-user key: ProtectData seals bytes and UnprotectData
 * opens them, both through a 32-byte key file under XDG_CONFIG_HOME that a sealing call creates
 * when none exists. The fixture points XDG_CONFIG_HOME at a new temporary folder for each test, so
 * every test starts without a key, and restores the variable afterwards. The tests cover round
 * trips, the key file's permissions, rejection of damaged or foreign data, refusal to use or
 * replace a malformed key file, and several threads creating the first key at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/atomic_file.h"
#include "platform/protect/data_protection.h"

using namespace tarvell::platform;

namespace {

// Points XDG_CONFIG_HOME at a new folder for the test, as another user's
// profile would be.
class ProtectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records whether the variable was set at all, because an unset variable and an empty one
        // are restored differently in TearDown.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? old : "";
        m_hadConfig = old != nullptr;
        m_config = NewFolder();
        // Overwrite flag 1 replaces any inherited value; if NewFolder failed, the variable becomes
        // empty.
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Removes every folder NewFolder made, including extra profiles a test creates to act as
        // another user.
        for (const std::string& folder : m_folders)
            std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string NewFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp fills in the six X characters
        // in place, so pattern becomes the real path.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/protect.XXXXXX";
        // On failure, returns an empty string and records nothing for removal.
        if (!mkdtemp(pattern.data()))
            return {};
        m_folders.push_back(pattern);
        return pattern;
    }

    std::string m_config;
    std::string m_oldConfig;
    bool m_hadConfig = false;
    std::vector<std::string> m_folders;
};

// Each letter of secret followed by a zero byte, so Contains looks for this exact 12-byte run
// inside the sealed output.
const std::vector<std::uint8_t> kSecret = {'s', 0, 'e', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0};

// True only when needle appears as one contiguous run in haystack; std::search returns end when it
// does not.
bool Contains(const std::vector<std::uint8_t>& haystack, const std::vector<std::uint8_t>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

} // namespace

TEST_F(ProtectionTest, RoundTripWithoutThePlainBytesAndAFreshNonceEachTime)
{
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    ASSERT_EQ(ProtectData(kSecret, first), 0u);
    ASSERT_EQ(ProtectData(kSecret, second), 0u);
    EXPECT_FALSE(Contains(first, kSecret));
    // Sealing the same input twice must give different output.
    EXPECT_NE(first, second);
    std::vector<std::uint8_t> plain;
    ASSERT_EQ(UnprotectData(first, plain), 0u);
    EXPECT_EQ(plain, kSecret);
    ASSERT_EQ(UnprotectData(second, plain), 0u);
    EXPECT_EQ(plain, kSecret);

    // Empty input still seals. Opening it clears a vector that already held bytes, rather than
    // leaving the old contents.
    std::vector<std::uint8_t> empty;
    ASSERT_EQ(ProtectData({}, empty), 0u);
    plain = kSecret;
    ASSERT_EQ(UnprotectData(empty, plain), 0u);
    EXPECT_TRUE(plain.empty());
}

TEST_F(ProtectionTest, KeyFileIsPrivate)
{
    std::vector<std::uint8_t> sealed;
    ASSERT_EQ(ProtectData(kSecret, sealed), 0u);
    const std::string path = GetUserKeyPath();
    // The key lives at TARVELL/keys/user.key under XDG_CONFIG_HOME. It holds 32 bytes, is readable
    // and writable by the owner only, and sits in a folder that only the owner can enter.
    EXPECT_EQ(path, m_config + "/TARVELL/keys/user.key");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat((m_config + "/TARVELL/keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProtectionTest, AnotherUsersKeyOrDamagedDataOpensNothing)
{
    std::vector<std::uint8_t> sealed;
    ASSERT_EQ(ProtectData(kSecret, sealed), 0u);

    std::vector<std::uint8_t> plain = {1, 2};
    std::vector<std::uint8_t> damaged = sealed;
    // Flipping the lowest bit of the last byte must make opening fail with 13, and so must a
    // three-byte input.
    damaged.back() ^= 1;
    EXPECT_EQ(UnprotectData(damaged, plain), 13u);
    EXPECT_EQ(UnprotectData({1, 2, 3}, plain), 13u);

    // A second profile folder stands in for another user. With no key there, opening gives 2; once
    // that profile has its own key, the first user's data gives 13.
    const std::string other = NewFolder();
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(UnprotectData(sealed, plain), 2u); // that profile has no key yet
    std::vector<std::uint8_t> theirs;
    ASSERT_EQ(ProtectData(kSecret, theirs), 0u);
    EXPECT_EQ(UnprotectData(sealed, plain), 13u);
    // Failed opens leave the output vector exactly as it was.
    EXPECT_EQ(plain, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(ProtectionTest, AnUnusableKeyFileIsNeitherUsedNorReplaced)
{
    // A five-byte key file, not the 32 bytes a made key has, must make sealing fail and leave the
    // output empty. The file must stay on disk unchanged.
    const std::string path = GetUserKeyPath();
    ASSERT_TRUE(CreateFolderTree(m_config + "/TARVELL/keys", 0700));
    ASSERT_EQ(WriteFileAtomically(path, "short", 0600), 0u);
    std::vector<std::uint8_t> sealed;
    EXPECT_NE(ProtectData(kSecret, sealed), 0u);
    EXPECT_TRUE(sealed.empty());
    std::string text;
    ASSERT_EQ(ReadWholeFile(path, text, 100), 0u);
    EXPECT_EQ(text, "short");
}

TEST_F(ProtectionTest, ThreadsMakingTheFirstKeyAtOnceAgreeOnIt)
{
    // Every thread starts without a key; the loser of the race must take the
    // winner's key, so all sealed data opens with the one key left on disk.
    constexpr int kThreads = 8;
    std::vector<std::vector<std::uint8_t>> sealed(kThreads);
    // Every status starts at 1, so a thread that never stored its result fails the check below.
    std::vector<std::uint32_t> status(kThreads, 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { status[i] = ProtectData(kSecret, sealed[i]); });
    for (std::thread& t : threads)
        t.join();
    // Every buffer is opened afterwards on the main thread with whichever key is left on disk.
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(status[i], 0u);
        std::vector<std::uint8_t> plain;
        EXPECT_EQ(UnprotectData(sealed[i], plain), 0u);
        EXPECT_EQ(plain, kSecret);
    }
}
