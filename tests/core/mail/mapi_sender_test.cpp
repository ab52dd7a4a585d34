// The sender against a stub xdg-email put first on PATH: the stub records its
// arguments (NUL-separated) and exits with the status a test chooses. Stubs
// that must stay running signal through FIFOs, so no test waits on a clock.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mail/mapi_sender.h"

namespace {

using tarvell::mail::CEmailSenderCallback;
using tarvell::mail::CMapiSender;
using TArgs = std::vector<std::string>;

// Collects the results that the sender reports through OnSendComplete, possibly from its own
// thread. m_next lets WaitResult hand out each result once, in arrival order, while Count reports
// every result received, taken or not.
class CResultCallback : public CEmailSenderCallback {
public:
    void OnSendComplete(const TResult* result) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_results.push_back(*result);
        m_cv.notify_all();
    }
    // The next result; a generous bound only turns a hang into a failure.
    bool WaitResult(TResult& result)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both spurious wakeups and a result that arrived before the wait
        // began.
        if (!m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_next < m_results.size(); }))
            return false;
        result = m_results[m_next++];
        return true;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_results.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<TResult> m_results;
    std::size_t m_next = 0;
};

// Each test gets a fresh temporary directory put first on PATH, so an xdg-email written there
// shadows any other. The member sender is bound to m_callback before each test.
class MapiSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mailstub.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        ::setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);
        m_sender.SetCallback(&m_callback);
    }
    void TearDown() override
    {
        // Stop runs before PATH is restored and the directory removed, so no send still uses the
        // stub or its files afterwards.
        m_sender.Stop();
        ::setenv("PATH", m_oldPath.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }

    std::string Path(const char* name) const { return m_dir + "/" + name; }

    void WriteStub(const std::string& body)
    {
        const std::string file = Path("xdg-email");
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file.c_str(), 0755);
    }
    std::string RecordArgs() const
    {
        // The stub writes each argument followed by a NUL. A NUL cannot occur inside an argument,
        // so ReadArgs splits without ambiguity even when arguments hold spaces or newlines. $0 is
        // not recorded, which is why expected lists begin with --utf8.
        return "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + Path("args") + "'\n";
    }
    void WriteRecordingStub(int exitCode) { WriteStub(RecordArgs() + "exit " + std::to_string(exitCode)); }
    // Tells the test it runs, then waits for the test to release it.
    void WriteGatedStub(int exitCode)
    {
        MakeFifos();
        // Writing to the started FIFO blocks until WaitStarted opens it for reading, and reading
        // release blocks until Release writes. The arguments are recorded only after the release.
        WriteStub("printf started > '" + Path("started") + "'\nread x < '" + Path("release") + "'\n" + RecordArgs() +
                  "exit " + std::to_string(exitCode));
    }
    void MakeFifos()
    {
        ::mkfifo(Path("started").c_str(), 0600);
        ::mkfifo(Path("release").c_str(), 0600);
    }
    void WaitStarted()
    {
        // Opening the FIFO for reading blocks until the stub opens it for writing, so this returns
        // only once the stub runs.
        std::ifstream in(Path("started"));
        std::string word;
        in >> word;
        ASSERT_EQ(word, "started");
    }
    // Opening release for writing blocks until the stub's read has it open.
    void Release() { std::ofstream(Path("release")) << "go\n"; }

    TArgs ReadArgs() const
    {
        std::ifstream in(Path("args"), std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TArgs args;
        std::size_t begin = 0;
        // Only NUL-terminated pieces are taken: "a\0b\0" gives {"a","b"}, and a missing args file
        // gives an empty list.
        for (std::size_t end; (end = all.find('\0', begin)) != std::string::npos; begin = end + 1)
            args.push_back(all.substr(begin, end - begin));
        return args;
    }

    // Sends, waits for the result and for the thread's end.
    TResult SendAndWait()
    {
        EXPECT_EQ(m_sender.Send(), 0u);
        // All bits set is a value no test expects, so a timed-out wait leaves a result that fails
        // the comparison.
        TResult result = ~TResult{0};
        EXPECT_TRUE(m_callback.WaitResult(result));
        m_sender.Stop();
        return result;
    }

    std::string m_dir;
    std::string m_oldPath;
    CResultCallback m_callback;
    CMapiSender m_sender;
};

// Send fails with MakeResult(15, 0) before any load and after a failed one. LoadMapi looks
// xdg-email up on PATH, so with PATH holding only the empty directory it returns MakeResult(300,
// 126). Loading twice succeeds both times, and none of these calls reaches the callback.
TEST_F(MapiSenderTest, NotLoaded)
{
    EXPECT_EQ(m_sender.Send(), MakeResult(15, 0));
    ::setenv("PATH", m_dir.c_str(), 1); // the folder has no xdg-email yet
    EXPECT_EQ(m_sender.LoadMapi(), MakeResult(300, 126));
    EXPECT_FALSE(m_sender.IsMapiLoaded());
    EXPECT_EQ(m_sender.Send(), MakeResult(15, 0));

    WriteRecordingStub(0);
    EXPECT_EQ(m_sender.LoadMapi(), 0u);
    EXPECT_EQ(m_sender.LoadMapi(), 0u);
    EXPECT_TRUE(m_sender.IsMapiLoaded());
    m_sender.UnloadMapi();
    EXPECT_FALSE(m_sender.IsMapiLoaded());
    EXPECT_EQ(m_callback.Count(), 0u);
}

TEST_F(MapiSenderTest, TheMailReachesTheComposerAsArguments)
{
    WriteRecordingStub(0);
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    // The subject loses its surrounding spaces and tab, and the body its trailing newlines, as the
    // expected arguments show.
    m_sender.SetSubject(L"  Clipvane Error \t");
    m_sender.SetText(L"Line 1\nLine 2: \u00fcn\u00efc\u00f6de \u20ac\n\n");
    EXPECT_EQ(m_sender.AddRecipient(L"support@example.org", L" support@example.org "), 0u);
    EXPECT_EQ(m_sender.AddRecipient(L"second", L"-x@example.org"), 0u);
    EXPECT_EQ(m_sender.AddRecipient(L" third@example.org ", L"  "), 0u); // no display name
    EXPECT_EQ(m_sender.AddAttachment(L" /tmp/a file.log "), 0u);
    EXPECT_EQ(m_sender.AddAttachment(L"/tmp/$(touch pwned);b"), 0u);

    EXPECT_EQ(SendAndWait(), 0u);
    // The non-ASCII body characters arrive as UTF-8 bytes. The literal is split after \xaf and
    // \xb6 so that the following c and de are not read as more hex digits of the escape.
    const TArgs expected{"--utf8",
                         "--subject",
                         "Clipvane Error",
                         "--body",
                         "Line 1\nLine 2: \xc3\xbcn\xc3\xaf" "c\xc3\xb6" "de \xe2\x82\xac",
                         "--attach",
                         "/tmp/a file.log",
                         "--attach",
                         "/tmp/$(touch pwned);b",
                         "--to",
                         "support@example.org",
                         "--to",
                         "-x@example.org",
                         "--to",
                         "third@example.org"};
    EXPECT_EQ(ReadArgs(), expected);
    // No shell saw the texts.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // Both the working directory and the stub directory are checked for the file a shell would
    // have created.
    EXPECT_FALSE(std::filesystem::exists(Path("pwned")));

    // The mail stays for the next send.
    std::filesystem::remove(Path("args"));
    EXPECT_EQ(SendAndWait(), 0u);
    EXPECT_EQ(ReadArgs(), expected);
}

TEST_F(MapiSenderTest, ExitStatusBecomesTheResult)
{
    // For each status the second number matches MapMailComposerExit, with 0 staying 0 and an
    // unlisted status such as 42 giving 2.
    const std::pair<int, TResult> cases[] = {
        {0, 0},
        {1, MakeResult(16, 2)},  // bad arguments
        {2, MakeResult(16, 11)}, // attachment missing
        {3, MakeResult(16, 26)}, // no composer
        {4, MakeResult(16, 2)},  // composer failed
        {5, MakeResult(16, 12)}, // attachment unreadable
        {42, MakeResult(16, 2)},
    };
    bool loaded = false;
    for (const auto& [status, result] : cases) {
        WriteRecordingStub(status);
        // One load serves all rounds; each send runs whichever stub file is present at that
        // moment.
        if (!loaded) {
            ASSERT_EQ(m_sender.LoadMapi(), 0u);
            loaded = true;
        }
        EXPECT_EQ(SendAndWait(), result) << status;
    }
    // A stub killed by a signal exits without a status of its own, and gets the same result as a
    // general failure.
    WriteStub("kill -KILL $$");
    EXPECT_EQ(SendAndWait(), MakeResult(16, 2));
}

TEST_F(MapiSenderTest, ComposerThatCannotBeStarted)
{
    WriteRecordingStub(0);
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    // Removing the stub after a successful load makes the start itself fail. Send still returns 0,
    // and the failure comes through the callback as MakeResult(17, 0).
    std::filesystem::remove(Path("xdg-email"));
    EXPECT_EQ(SendAndWait(), MakeResult(17, 0));
}

TEST_F(MapiSenderTest, BusyWhileSending)
{
    WriteGatedStub(0);
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    m_sender.SetSubject(L"first");
    ASSERT_EQ(m_sender.AddRecipient(L"a@example.org", L"a@example.org"), 0u);
    ASSERT_EQ(m_sender.Send(), 0u);
    WaitStarted();

    // While the stub is held, a second Send gives MakeResult(6, 0) and list changes give 170.
    // SetSubject and SetText return nothing, yet the expected arguments of both this send and the
    // next show they were not kept.
    EXPECT_TRUE(m_sender.IsSending());
    EXPECT_EQ(m_sender.Send(), MakeResult(6, 0));
    EXPECT_EQ(m_sender.AddRecipient(L"b@example.org", L"b@example.org"), 170u);
    EXPECT_EQ(m_sender.ClearRecipients(), 170u);
    EXPECT_EQ(m_sender.AddAttachment(L"/tmp/x"), 170u);
    EXPECT_EQ(m_sender.ClearAttachments(), 170u);
    m_sender.SetSubject(L"changed");
    m_sender.SetText(L"changed");

    Release();
    TResult result = ~TResult{0};
    ASSERT_TRUE(m_callback.WaitResult(result));
    EXPECT_EQ(result, 0u);
    m_sender.Stop();
    const TArgs expected{"--utf8", "--subject", "first", "--to", "a@example.org"};
    EXPECT_EQ(ReadArgs(), expected);

    // Nothing of the refused changes was kept.
    WriteRecordingStub(0);
    EXPECT_EQ(SendAndWait(), 0u);
    EXPECT_EQ(ReadArgs(), expected);
}

TEST_F(MapiSenderTest, EmptyTextsAreRefused)
{
    WriteRecordingStub(0);
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    // Blank addresses and paths, whether empty or only whitespace, return 87. A blank subject is
    // not refused but left out, leaving only --utf8.
    EXPECT_EQ(m_sender.AddRecipient(L"", L"name"), 87u);
    EXPECT_EQ(m_sender.AddRecipient(L" \t\r\n", L"name"), 87u);
    EXPECT_EQ(m_sender.AddAttachment(L""), 87u);
    EXPECT_EQ(m_sender.AddAttachment(L"   "), 87u);
    m_sender.SetSubject(L"   ");
    EXPECT_EQ(SendAndWait(), 0u);
    EXPECT_EQ(ReadArgs(), TArgs{"--utf8"});
}

TEST_F(MapiSenderTest, DuplicatesAreRefused)
{
    WriteRecordingStub(0);
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    EXPECT_EQ(m_sender.AddRecipient(L"a@example.org", L"A"), 0u);
    EXPECT_EQ(m_sender.AddRecipient(L" a@example.org\t", L"B"), 183u); // same after trimming
    EXPECT_EQ(m_sender.AddRecipient(L"A@example.org", L"C"), 0u);      // exact comparison
    EXPECT_EQ(m_sender.AddAttachment(L"/tmp/f"), 0u);
    EXPECT_EQ(m_sender.AddAttachment(L"/tmp/f "), 183u);
    EXPECT_EQ(m_sender.AddAttachment(L"/tmp/F"), 0u);
    EXPECT_EQ(SendAndWait(), 0u);
    // Attachments and recipients keep the order in which they were added, and each --to carries
    // the display name.
    EXPECT_EQ(ReadArgs(), (TArgs{"--utf8", "--attach", "/tmp/f", "--attach", "/tmp/F", "--to", "A", "--to", "C"}));

    // Once both lists are cleared, earlier entries no longer count as duplicates.
    EXPECT_EQ(m_sender.ClearRecipients(), 0u);
    EXPECT_EQ(m_sender.ClearAttachments(), 0u);
    EXPECT_EQ(m_sender.AddRecipient(L"a@example.org", L"A"), 0u);
    EXPECT_EQ(m_sender.AddAttachment(L"/tmp/f"), 0u);
    EXPECT_EQ(SendAndWait(), 0u);
    EXPECT_EQ(ReadArgs(), (TArgs{"--utf8", "--attach", "/tmp/f", "--to", "A"}));
}

TEST_F(MapiSenderTest, StopEndsARunningComposerWithoutTheCallback)
{
    MakeFifos();
    // exec replaces the shell with sleep, so the process Stop has to end is the one the sender
    // started.
    WriteStub("printf started > '" + Path("started") + "'\nexec sleep 1000");
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    ASSERT_EQ(m_sender.Send(), 0u);
    WaitStarted();
    m_sender.Stop();
    EXPECT_FALSE(m_sender.IsSending());
    EXPECT_EQ(m_callback.Count(), 0u);
}

TEST_F(MapiSenderTest, StopKillsAComposerThatIgnoresTheRequestToEnd)
{
    MakeFifos();
    // The ignored TERM disposition survives exec into sleep, so ending this stub takes more than a
    // termination request; the test only finishes if Stop goes further.
    WriteStub("trap '' TERM\nprintf started > '" + Path("started") + "'\nexec sleep 1000");
    ASSERT_EQ(m_sender.LoadMapi(), 0u);
    ASSERT_EQ(m_sender.Send(), 0u);
    WaitStarted();
    m_sender.Stop();
    EXPECT_FALSE(m_sender.IsSending());
    EXPECT_EQ(m_callback.Count(), 0u);
}

// Send and destroy at once, many times: Stop must never hang nor let the
// callback run after the sender is gone, wherever the send has got to.
// 30 rounds start 30 processes: enough to hit the window before the spawn
// and the one during it, cheap enough for every CI run.
TEST_F(MapiSenderTest, SendThenDestroyRightAway)
{
    WriteRecordingStub(0);
    // Declared outside the loop so that it outlives every sender that reports to it.
    CResultCallback callback;
    for (int round = 0; round < 30; ++round) {
        // Each sender is destroyed at the end of its round, right after Send, while its thread may
        // still be starting or running the stub.
        CMapiSender sender;
        sender.SetCallback(&callback);
        ASSERT_EQ(sender.LoadMapi(), 0u);
        ASSERT_EQ(sender.Send(), 0u);
    }
    // How many results arrive depends on timing, so only the upper bound holds.
    EXPECT_LE(callback.Count(), 30u);
}

} // namespace
