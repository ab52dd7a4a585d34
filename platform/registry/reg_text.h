#pragma once
// The text form of registry values, as in a Windows ".reg" export:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\TARVELL\Clipvane]
//   "Name"="text"              REG_SZ
//   "Count"=dword:0000000c     REG_DWORD
//   "Dir"=hex(2):41,00,00,00   any other type, little-endian bytes
// Files are written in UTF-8 with CR LF line ends; files in UTF-16 (with a
// byte-order mark) and with LF line ends are read as well.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell::sys {

// Registry value types.
enum : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

struct TRegistryValue {
    std::wstring name;              // "" is the key's default value ("@")
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data; // as the registry keeps it; texts in UTF-16LE with their null
};

// The values of the section named keyPath (compared without regard to case)
// in the order the text gives them; a later value of the same name replaces
// an earlier one. Lines that cannot be read are skipped.
std::vector<TRegistryValue> ParseRegText(std::string_view text, std::wstring_view keyPath);

// The text of one section holding the values. A text value that the quoted
// form cannot carry (control characters, inner nulls, odd sizes) is written
// as hex(1), so every value comes back byte for byte.
std::string FormatRegText(std::wstring_view keyPath, const std::vector<TRegistryValue>& values);

// Text <-> the registry's UTF-16LE bytes (with the terminating null).
std::vector<std::uint8_t> RegStringBytes(std::wstring_view text);
// The text up to its first null; unpaired surrogates become U+FFFD.
std::wstring RegBytesToString(const std::vector<std::uint8_t>& data);

// Names compare without regard to case, as in the registry.
bool RegNamesEqual(std::wstring_view a, std::wstring_view b);

} // namespace tarvell::sys
