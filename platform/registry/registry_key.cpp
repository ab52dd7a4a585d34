#include "platform/registry/registry_key.h"

#include <sys/stat.h>

#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/user_dirs.h"
#include "platform/text/utf8.h"

namespace tarvell::sys {

namespace {

// The size limit passed to ReadWholeFile when the key's file is read.
constexpr std::size_t kMaxKeyFile = 4 * 1024 * 1024;
constexpr wchar_t kSoftwarePrefix[] = L"SOFTWARE";
constexpr char kKeyFileName[] = "settings.reg";

// The folder of a key below the root, or false for a path that cannot name
// a key: empty levels, "." and "..", slashes and control characters.
bool KeyFolder(const std::wstring& path, std::string& folder)
{
    std::wstring rest = path;
    while (!rest.empty() && rest.back() == L'\\')
        rest.pop_back();
    const std::wstring_view prefix(kSoftwarePrefix);
    // A leading SOFTWARE level is removed without regard to case: "Software\TARVELL\Clipvane"
    // becomes folder "/TARVELL/Clipvane", "SOFTWARE" alone is the root itself, and "SOFTWAREX" is
    // kept as a level.
    if (RegNamesEqual(std::wstring_view(rest).substr(0, prefix.size()), prefix) &&
        (rest.size() == prefix.size() || rest[prefix.size()] == L'\\'))
        rest.erase(0, rest.size() == prefix.size() ? prefix.size() : prefix.size() + 1);
    folder.clear();
    if (rest.empty())
        return true;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = rest.find(L'\\', pos);
        if (end == std::wstring::npos)
            end = rest.size();
        const std::wstring level = rest.substr(pos, end - pos);
        // Empty levels (from doubled backslashes), "." and ".." are refused, so a path never
        // leaves the root.
        if (level.empty() || level == L"." || level == L"..")
            return false;
        for (wchar_t c : level) {
            // A '/' would add a folder level of its own, so it is refused like control characters.
            if (c < 0x20 || c == 0x7F || c == L'/')
                return false;
        }
        folder += '/';
        folder += tarvell::platform::EncodeUtf8(level);
        pos = end + 1;
    }
    return true;
}

// A value name is written on one line of the text form, so control characters such as a newline
// are refused.
bool ValidName(const std::wstring& name)
{
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Unlike KeyFolder, SOFTWARE is kept: "SOFTWARE\TARVELL\" gives
// "HKEY_CURRENT_USER\SOFTWARE\TARVELL".
std::wstring FullKeyName(const std::wstring& path)
{
    std::wstring key = path;
    while (!key.empty() && key.back() == L'\\')
        key.pop_back();
    return L"HKEY_CURRENT_USER\\" + key;
}

} // namespace

CRegistryKey::CRegistryKey(std::string root) : m_root(std::move(root)) {}

CRegistryKey::~CRegistryKey()
{
    Close();
}

std::uint32_t CRegistryKey::Open(const std::wstring& path, bool readOnly)
{
    return OpenKey(path, readOnly, false);
}

std::uint32_t CRegistryKey::Create(const std::wstring& path)
{
    return OpenKey(path, false, true);
}

std::uint32_t CRegistryKey::OpenKey(const std::wstring& path, bool readOnly, bool create)
{
    // The previous key is closed first, flushing its changes, so any failure below leaves this
    // object closed.
    Close();
    std::string relative;
    if (path.empty() || !KeyFolder(path, relative))
        return tarvell::platform::kWinInvalidParameter;
    const std::string root = m_root.empty() ? tarvell::platform::GetUserConfigHome() : m_root;
    if (root.empty())
        return tarvell::platform::kWinPathNotFound;
    const std::string folder = root + relative;
    struct stat st {};
    // Create builds missing folders with mode 0700; Open needs the folder to exist already.
    if (create) {
        if (!tarvell::platform::CreateFolderTree(folder, 0700))
            return tarvell::platform::kWinAccessDenied;
    } else if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return tarvell::platform::kWinFileNotFound;
    }
    const std::string file = folder + "/" + kKeyFileName;
    std::string text;
    const std::uint32_t read = tarvell::platform::ReadWholeFile(file, text, kMaxKeyFile);
    // A missing settings file is not an error: the key opens with no values.
    if (read != 0 && read != tarvell::platform::kWinFileNotFound)
        return read;
    // Only this key's section is kept, and Flush rewrites the file with that section alone.
    m_values = ParseRegText(text, FullKeyName(path));
    m_path = path;
    m_folder = folder;
    m_file = file;
    m_readOnly = readOnly;
    m_dirty = false;
    m_open = true;
    return 0;
}

std::uint32_t CRegistryKey::Close()
{
    if (!m_open)
        return 0;
    // The values are dropped whatever Flush returned; its status goes to the caller.
    const std::uint32_t status = Flush();
    m_open = false;
    m_path.clear();
    m_folder.clear();
    m_file.clear();
    m_values.clear();
    m_dirty = false;
    return status;
}

// Matches names without regard to case and copies the data; kWinFileNotFound when there is no such
// value.
std::uint32_t CRegistryKey::QueryValue(const std::wstring& name, std::uint32_t& type,
                                       std::vector<std::uint8_t>& data) const
{
    if (!m_open)
        return tarvell::platform::kWinInvalidHandle;
    for (const TRegistryValue& value : m_values) {
        if (RegNamesEqual(value.name, name)) {
            type = value.type;
            data = value.data;
            return 0;
        }
    }
    return tarvell::platform::kWinFileNotFound;
}

std::uint32_t CRegistryKey::SetValue(const std::wstring& name, std::uint32_t type, std::vector<std::uint8_t> data)
{
    if (!m_open)
        return tarvell::platform::kWinInvalidHandle;
    if (m_readOnly)
        return tarvell::platform::kWinAccessDenied;
    if (!ValidName(name))
        return tarvell::platform::kWinInvalidParameter;
    // Marked dirty even when the value is unchanged, so the next Flush writes the file.
    m_dirty = true;
    for (TRegistryValue& value : m_values) {
        if (RegNamesEqual(value.name, name)) {
            value.type = type;
            value.data = std::move(data);
            return 0;
        }
    }
    // New names are appended, so the file lists values in the order they were first set.
    m_values.push_back(TRegistryValue{name, type, std::move(data)});
    return 0;
}

std::uint32_t CRegistryKey::SetString(const std::wstring& name, const std::wstring& text)
{
    return SetValue(name, kRegSz, RegStringBytes(text));
}

std::uint32_t CRegistryKey::SetDword(const std::wstring& name, std::uint32_t value)
{
    // Little-endian: 12 is stored as 0c 00 00 00.
    return SetValue(name, kRegDword,
                    {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

std::uint32_t CRegistryKey::DeleteValue(const std::wstring& name)
{
    if (!m_open)
        return tarvell::platform::kWinInvalidHandle;
    if (m_readOnly)
        return tarvell::platform::kWinAccessDenied;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (RegNamesEqual(it->name, name)) {
            m_values.erase(it);
            // Dirty only when a value was actually removed.
            m_dirty = true;
            return 0;
        }
    }
    return tarvell::platform::kWinFileNotFound;
}

std::uint32_t CRegistryKey::Flush()
{
    if (!m_open)
        return tarvell::platform::kWinInvalidHandle;
    // A read-only or unchanged key writes nothing and reports success.
    if (!m_dirty || m_readOnly)
        return 0;
    const std::uint32_t status =
        tarvell::platform::WriteFileAtomically(m_file, FormatRegText(FullKeyName(m_path), m_values), 0600);
    // On failure the key stays dirty, so a later Flush or Close tries again.
    if (status == 0)
        m_dirty = false;
    return status;
}

} // namespace tarvell::sys
