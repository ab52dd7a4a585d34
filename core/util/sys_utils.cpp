/*
 * Makes random names from a per-thread generator and forwards clipboard calls to one process-wide
 * provider. The provider pointer is guarded by a mutex only while it is copied or swapped. Each
 * call then works on its own copy, so replacing the provider never waits for a call in flight.
 */
#include "core/util/sys_utils.h"

#include <mutex>
#include <random>
#include <string_view>
#include <utility>

#include "core/sys/result.h"

namespace tarvell::util {

namespace {

constexpr std::wstring_view kNameAlphabet = L"0123456789qwertyuiopasdfghjklzxcvbnm";
constexpr std::size_t kNameLength = 12;

std::mutex g_clipboardMutex;
std::shared_ptr<CClipboard> g_clipboard;

std::shared_ptr<CClipboard> CurrentClipboard()
{
    std::lock_guard<std::mutex> g(g_clipboardMutex);
    return g_clipboard;
}

} // namespace

void MakeRandomName(std::wstring& name)
{
    // Seeded once per thread: reseeding from the clock at each call gave the
    // same name twice within one second.
    thread_local std::mt19937 generator{std::random_device{}()};
    // The bounds are inclusive: an index from 0 to 35 into the 36-character alphabet.
    std::uniform_int_distribution<std::size_t> pick(0, kNameAlphabet.size() - 1);
    name.clear();
    for (std::size_t i = 0; i < kNameLength; ++i)
        name.push_back(kNameAlphabet[pick(generator)]);
}

std::shared_ptr<CClipboard> SetClipboardProvider(std::shared_ptr<CClipboard> provider)
{
    std::lock_guard<std::mutex> g(g_clipboardMutex);
    std::swap(g_clipboard, provider);
    // The replaced provider goes back to the caller, so it is released outside the lock.
    return provider;
}

std::uint32_t GetClipboardText(std::wstring& text)
{
    const std::shared_ptr<CClipboard> clipboard = CurrentClipboard();
    if (!clipboard)
        return tarvell::sys::kErrNoHandler;
    std::wstring read;
    const std::uint32_t status = clipboard->GetText(read);
    if (status != tarvell::sys::kOk)
        return status;
    // Text after a zero character is dropped, and `text` is written only here, after success.
    const std::size_t zero = read.find(L'\0');
    if (zero != std::wstring::npos)
        read.erase(zero);
    text = std::move(read);
    return tarvell::sys::kOk;
}

std::uint32_t SetClipboardText(const std::wstring& text)
{
    const std::shared_ptr<CClipboard> clipboard = CurrentClipboard();
    if (!clipboard)
        return tarvell::sys::kErrNoHandler;
    return clipboard->SetText(text);
}

} // namespace tarvell::util
