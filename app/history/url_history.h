#pragma once
// The list of recently recognized addresses, newest first: at most 256, no
// two equal (exact comparison). Any thread may use it; every access holds
// the list's lock, and no lock is held while the file is read or written.
//
// The file holds one address per line, newest first, each ended by CR LF,
// one byte per character (codes 0 to 255), no byte-order mark. Characters
// that this form cannot hold (above 255) and line breaks inside an address
// are written percent-encoded as UTF-8, so every address survives.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "core/logger/logger_base.h"
#include "core/sys/safe_data_holder.h"

namespace apputil {

class CUrlHistory {
public:
    static constexpr int kMaxEntries = 256;
    // Longer lines are not addresses the program wrote; they are skipped.
    static constexpr std::size_t kMaxLineLength = 1023;

    // Puts the address first (moving it when present): 0, or -1 for an
    // empty address.
    int Add(const std::wstring& url);
    int GetCount() const;
    // A copy of the entry; false for an index outside the list.
    bool GetItem(int index, std::wstring& url) const;
    void Clear();

    // Replaces the list by the file's addresses in file order: lines end
    // with LF or CR LF (the last line may lack its end), are trimmed, and
    // empty lines, repeats and lines over kMaxLineLength are skipped; at
    // most kMaxEntries are taken. A missing or unreadable file leaves the
    // list empty. 0, or the error of reading the file.
    std::uint32_t Load(const std::wstring& path);

    // Replaces the file in one step (temporary file, rename). 0, or the
    // error; a failure leaves the old file whole and is logged as a WARNING.
    std::uint32_t Save(const std::wstring& path, tarvell::logger::CLoggerBase* logger = nullptr) const;

    // Whether the list changed since it was last loaded or saved.
    bool IsChanged() const;

    // The file's bytes for a list, newest first.
    static std::string Format(const std::deque<std::wstring>& urls);

private:
    bool AppendLoaded(const std::wstring& url);
    // What the list holds is what the file holds.
    void MarkStored();

    tarvell::sys::CSafeDataHolder<std::deque<std::wstring>> m_urls;
    // Counts the changes of the list; both move under the list's lock.
    std::atomic<std::uint64_t> m_revision{0};
    mutable std::atomic<std::uint64_t> m_storedRevision{0};
};

} // namespace apputil
