#pragma once
// The current user's registry, kept in text files. A key path such as
// "SOFTWARE\TARVELL\Clipvane" names the folder TARVELL/Clipvane under the
// user's configuration folder ($XDG_CONFIG_HOME); the key's values live in
// its file "settings.reg" (reg_text.h), mode 0600, in folders of mode 0700.
// Value names compare without regard to case.
//
// An open key holds the values in memory; Flush writes them back at once
// (temporary file, fsync, rename), so the file is always the old or the new
// whole. Close and the destructor flush what is still unwritten. One key
// object is used by one thread at a time; two processes that write the same
// key keep the last whole file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/reg_text.h"

namespace tarvell::sys {

class CRegistryKey {
public:
    // root: the folder that stands for HKEY_CURRENT_USER; empty for the
    // user's configuration folder.
    explicit CRegistryKey(std::string root = {});
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    ~CRegistryKey();

    // Opens an existing key: 2 when it does not exist, 87 for a path that
    // cannot name a key, 5 or 8 when its file cannot be read (too large:
    // 8). A read-only key refuses changes with 5.
    std::uint32_t Open(const std::wstring& path, bool readOnly);
    // Opens the key for writing, creating it and every missing level.
    std::uint32_t Create(const std::wstring& path);
    // Flushes, then closes; the result is that of the flush.
    std::uint32_t Close();

    bool IsOpen() const { return m_open; }
    const std::wstring& GetPath() const { return m_path; }
    // The key's file (UTF-8 path); empty when closed.
    const std::string& GetFilePath() const { return m_file; }

    // 0, 2 when the value is missing, 6 when the key is not open.
    std::uint32_t QueryValue(const std::wstring& name, std::uint32_t& type, std::vector<std::uint8_t>& data) const;
    // Sets a value in memory. 87 for a name with control characters.
    std::uint32_t SetValue(const std::wstring& name, std::uint32_t type, std::vector<std::uint8_t> data);
    std::uint32_t SetString(const std::wstring& name, const std::wstring& text);
    std::uint32_t SetDword(const std::wstring& name, std::uint32_t value);
    std::uint32_t DeleteValue(const std::wstring& name);
    const std::vector<TRegistryValue>& GetValues() const { return m_values; }

    // Writes the values when they changed since the last write. On failure
    // the file stays as it was and the changes are kept for another try.
    std::uint32_t Flush();

private:
    std::uint32_t OpenKey(const std::wstring& path, bool readOnly, bool create);

    std::string m_root;
    std::wstring m_path;
    std::string m_folder;
    std::string m_file;
    std::vector<TRegistryValue> m_values;
    bool m_open = false;
    bool m_readOnly = true;
    bool m_dirty = false;
};

} // namespace tarvell::sys
