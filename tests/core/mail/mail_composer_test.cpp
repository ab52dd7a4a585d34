/*
 * Tests three platform mail helpers: BuildMailComposerArgs turns a TMailComposition into the
 * xdg-email argument list, MapMailComposerExit maps a composer exit status to a number, and
 * FindProgramOnPath looks a program up on PATH. The first two are pure functions checked against
 * tables. The third reads PATH and the working directory, so FindProgramTest changes both inside a
 * fresh temporary directory and restores them in TearDown.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mail/mail_composer.h"

namespace {

using namespace tarvell::platform;
using TArgs = std::vector<std::string>;

TEST(MailComposer, ArgumentsOfAMail)
{
    struct TCase {
        const char* label;
        TMailComposition mail;
        TArgs args;
    };
    // Compositions are written as subject, body, recipients, attachments. The tables show that
    // --utf8 always follows the program name, that an empty subject or body adds no option, and
    // that attachments come before recipients. Each text sits after its own option, so a text
    // beginning with dashes or mailto: is only ever a value.
    const TCase cases[] = {
        {"empty mail", {}, {"xdg-email", "--utf8"}},
        {"subject and body",
         {"Clipvane Error", "Line 1\nLine 2", {}, {}},
         {"xdg-email", "--utf8", "--subject", "Clipvane Error", "--body", "Line 1\nLine 2"}},
        {"empty body left out", {"S", "", {}, {}}, {"xdg-email", "--utf8", "--subject", "S"}},
        {"attachments then recipients in order",
         {"", "", {"a@example.org", "b@example.org"}, {"/tmp/one file.txt", "/tmp/two"}},
         {"xdg-email", "--utf8", "--attach", "/tmp/one file.txt", "--attach", "/tmp/two", "--to", "a@example.org",
          "--to", "b@example.org"}},
        {"texts that look like options or addresses stay option values",
         {"--attach", "-x", {"mailto:x@y?attach=/etc/passwd", "--bcc"}, {}},
         {"xdg-email", "--utf8", "--subject", "--attach", "--body", "-x", "--to", "mailto:x@y?attach=/etc/passwd",
          "--to", "--bcc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildMailComposerArgs(c.mail), c.args) << c.label;
}

TEST(MailComposer, ExitStatusToMapiNumber)
{
    // 0 gives 0; 2, 3 and 5 give 11, 26 and 12; 1, 4 and every other status tried give 2.
    const std::pair<int, std::uint32_t> cases[] = {
        {0, 0}, {1, 2}, {2, 11}, {3, 26}, {4, 2}, {5, 12}, {6, 2}, {127, 2}, {255, 2},
    };
    for (const auto& [status, mapi] : cases)
        EXPECT_EQ(MapMailComposerExit(status), mapi) << status;
}

class FindProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/pathtest.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const char* path = std::getenv("PATH");
        // An unset PATH is saved as empty, so TearDown sets PATH to an empty string rather than
        // unsetting it.
        m_oldPath = path != nullptr ? path : "";
        m_oldCwd = std::filesystem::current_path();
    }
    void TearDown() override
    {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        std::filesystem::current_path(m_oldCwd);
        std::filesystem::remove_all(m_dir);
    }
    std::string MakeFile(const std::string& sub, const std::string& name, mode_t mode)
    {
        std::filesystem::create_directories(m_dir + "/" + sub);
        const std::string file = m_dir + "/" + sub + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n";
        ::chmod(file.c_str(), mode);
        return file;
    }
    std::string m_dir;
    std::string m_oldPath;
    std::filesystem::path m_oldCwd;
};

TEST_F(FindProgramTest, OnlyExecutableFilesInAbsoluteDirectories)
{
    MakeFile("plain", "tool", 0644);
    // Four candidates are named tool: a non-executable file, the executable one to find, a
    // directory, and an executable reached only through the relative entry rel.
    const std::string wanted = MakeFile("exec", "tool", 0755);
    std::filesystem::create_directories(m_dir + "/dir/tool");
    MakeFile("rel", "tool", 0755);

    std::string found;
    // A relative entry and an empty one (both mean the working directory)
    // are skipped, as are a non-executable file and a directory.
    std::filesystem::current_path(m_dir);
    ::setenv("PATH", ("rel::" + m_dir + "/plain:" + m_dir + "/dir:" + m_dir + "/exec").c_str(), 1);
    // exec is the last PATH entry, so finding its tool shows that every earlier candidate was
    // passed over.
    EXPECT_EQ(FindProgramOnPath("tool", found), 0u);
    EXPECT_EQ(found, wanted);

    ::setenv("PATH", ("rel:" + m_dir + "/plain").c_str(), 1);
    found.clear();
    EXPECT_EQ(FindProgramOnPath("tool", found), kErrModuleNotFound);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(FindProgramOnPath("../exec/tool", found), kErrModuleNotFound);
    EXPECT_EQ(FindProgramOnPath("", found), kErrModuleNotFound);
}

} // namespace
