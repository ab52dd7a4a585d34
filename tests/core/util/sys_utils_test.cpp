/*
 * Tests the random name generator and a clipboard layer that forwards to a provider that can be
 * swapped. ClipboardTest installs a fake provider in SetUp and removes it in TearDown, so the
 * global provider does not carry over between tests. The fake returns whatever status a test sets
 * and copies text only when that status is 0. The tests check that status codes pass through
 * unchanged and that a failed read leaves the caller's text as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>

#include "core/util/sys_utils.h"

using namespace tarvell::util;

TEST(MakeRandomName, TwelveCharactersOfTheAlphabetAndNoRepeats)
{
    const std::wstring alphabet = L"0123456789qwertyuiopasdfghjklzxcvbnm";
    std::set<std::wstring> seen;
    std::wstring name = L"old";
    for (int i = 0; i < 1000; ++i) {
        // Each call replaces the whole previous value; the initial "old" shows that existing
        // content does not affect the length.
        MakeRandomName(name);
        ASSERT_EQ(name.size(), 12u);
        EXPECT_EQ(name.find_first_not_of(alphabet), std::wstring::npos) << name;
        seen.insert(name);
    }
    // All made within far less than a second: each must still be new.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(MakeRandomName, ThreadsDoNotShareASequence)
{
    std::wstring a, b;
    // The threads run one after the other; equal names would mean both started from the same
    // generator state.
    std::thread([&] { MakeRandomName(a); }).join();
    std::thread([&] { MakeRandomName(b); }).join();
    EXPECT_NE(a, b);
}

namespace {

class CFakeClipboard : public CClipboard {
public:
    // A non-zero status makes GetText fail without writing text, as SetText does with setStatus.
    std::uint32_t getStatus = 0;
    std::uint32_t setStatus = 0;
    std::wstring content;

    std::uint32_t GetText(std::wstring& text) override
    {
        if (getStatus == 0)
            text = content;
        return getStatus;
    }
    std::uint32_t SetText(const std::wstring& text) override
    {
        if (setStatus == 0)
            content = text;
        return setStatus;
    }
};

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { SetClipboardProvider(fake); }
    void TearDown() override { SetClipboardProvider(nullptr); }
    std::shared_ptr<CFakeClipboard> fake = std::make_shared<CFakeClipboard>();
};

} // namespace

TEST_F(ClipboardTest, ReadsTextUpToTheFirstZero)
{
    // The explicit length of 36 keeps the embedded zero and "junk" in the content;
    // GetClipboardText must cut the text at that zero.
    fake->content = std::wstring(L"https://example.test/watch?v=1\0junk", 36);
    std::wstring text = L"old";
    EXPECT_EQ(GetClipboardText(text), 0u);
    EXPECT_EQ(text, L"https://example.test/watch?v=1");
}

TEST_F(ClipboardTest, FailureLeavesTheTextAsItWas)
{
    struct Case { std::uint32_t providerStatus; std::uint32_t expected; } cases[] = {
        {1805, 1805},  // only a picture on the clipboard
        {5, 5},        // the clipboard could not be opened
        {8, 8},        // its memory could not be locked
    };
    for (const auto& c : cases) {
        fake->getStatus = c.providerStatus;
        fake->content = L"ignored";
        std::wstring text = L"unchanged";
        EXPECT_EQ(GetClipboardText(text), c.expected);
        EXPECT_EQ(text, L"unchanged");
    }
}

TEST_F(ClipboardTest, SetTextGoesToTheProvider)
{
    EXPECT_EQ(SetClipboardText(L"log line"), 0u);
    EXPECT_EQ(fake->content, L"log line");
    // A failing SetText must return the provider's status and leave the stored text unchanged.
    fake->setStatus = 5;
    EXPECT_EQ(SetClipboardText(L"other"), 5u);
    EXPECT_EQ(fake->content, L"log line");
}

TEST(Clipboard, NoProviderGives1805)
{
    SetClipboardProvider(nullptr);
    std::wstring text = L"unchanged";
    // With no provider both reading and writing return 1805, and the text stays as it was.
    EXPECT_EQ(GetClipboardText(text), 1805u);
    EXPECT_EQ(text, L"unchanged");
    EXPECT_EQ(SetClipboardText(L"x"), 1805u);
}

TEST(Clipboard, InstallReturnsThePreviousProvider)
{
    auto first = std::make_shared<CFakeClipboard>();
    auto second = std::make_shared<CFakeClipboard>();
    // nullptr is expected because TearDown and the previous test both clear the provider.
    EXPECT_EQ(SetClipboardProvider(first), nullptr);
    EXPECT_EQ(SetClipboardProvider(second), first);
    // Installing nullptr last also leaves no provider behind for later tests.
    EXPECT_EQ(SetClipboardProvider(nullptr), second);
}
