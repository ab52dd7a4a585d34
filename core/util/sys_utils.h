#pragma once
// System helpers: random names and the clipboard.
//
// The clipboard itself belongs to the user interface. Core code reaches it
// through CClipboard; the application installs its implementation with
// SetClipboardProvider at start-up (and removes it at exit), tests install a
// fake. Calls go to the provider outside any lock of ours.
#include <cstdint>
#include <memory>
#include <string>

namespace tarvell::util {

// Replaces `name` by 12 characters from "0123456789qwertyuiopasdfghjklzxcvbnm".
// The generator is seeded once per thread from std::random_device, so names
// made in quick succession differ.
void MakeRandomName(std::wstring& name);

// The clipboard as the core sees it. Implementations may be called from any
// thread and must do their own marshalling to the thread that owns the
// clipboard.
class CClipboard {
public:
    virtual ~CClipboard() = default;
    // 0 and the Unicode text; 1805 when the clipboard holds no text; else the
    // error of the failed access. `text` is only written on success.
    virtual std::uint32_t GetText(std::wstring& text) = 0;
    // 0, or the error of the failed access.
    virtual std::uint32_t SetText(const std::wstring& text) = 0;
};

// Installs the process-wide clipboard (null removes it) and returns the one
// it replaces. A call in flight keeps its provider alive until it returns.
std::shared_ptr<CClipboard> SetClipboardProvider(std::shared_ptr<CClipboard> provider);

// The clipboard's Unicode text up to its first zero character: 0 on success;
// 1805 when no provider is installed or the clipboard holds no text; else the
// provider's error. On failure `text` is left as it was.
std::uint32_t GetClipboardText(std::wstring& text);

// Puts a text on the clipboard: 0, 1805 without a provider, else its error.
std::uint32_t SetClipboardText(const std::wstring& text);

} // namespace tarvell::util
