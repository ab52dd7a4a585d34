/*
 * Helpers for tests that need real files. TempDir makes a unique folder with mkdtemp when
 * constructed and removes it recursively when destroyed. File and WFile build paths inside that
 * folder. ReadAll reads a file back as bytes, and Exists only tests whether a path is there.
 */
#pragma once
// A private folder under $TMPDIR, removed with everything in it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace iotest {

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/io_test_XXXXXX";
        // If mkdtemp fails, `path` stays empty and File returns "/" plus the name.
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload reports failure in `ec` instead of throwing, so the destructor
        // cannot throw.
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::wstring WFile(const std::string& name) const
    {
        const std::string p = File(name);
        return std::wstring(p.begin(), p.end());  // ASCII folder names only
    }
    std::string path;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

} // namespace iotest
