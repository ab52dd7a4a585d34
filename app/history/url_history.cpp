/*
 * Keeps the list of URLs behind the lock of a CSafeDataHolder, newest first and without
 * duplicates, and reads and writes it as a text file with one URL per line. A revision counter
 * rises with each change. MarkStored and a successful Save record that revision, and IsChanged
 * compares the two, so the caller knows when a save is due. Load streams the file byte by byte,
 * stopping at kMaxEntries URLs and dropping lines longer than kMaxLineLength.
 */
#include "app/history/url_history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/logger/log_record.h"
#include "core/util/text_utils.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace apputil {

namespace {

void AppendPercentEncoded(std::string& out, wchar_t c)
{
    static const char digits[] = "0123456789ABCDEF";
    // Each UTF-8 byte becomes '%' and two uppercase hex digits: U+20AC gives the bytes E2 82 AC
    // and so "%E2%82%AC".
    for (unsigned char byte : tarvell::util::WideToUtf8(std::wstring_view(&c, 1))) {
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
}

} // namespace

int CUrlHistory::Add(const std::wstring& url)
{
    if (url.empty())
        return -1;
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    std::deque<std::wstring>& urls = m_urls.Value();
    const auto found = std::find(urls.begin(), urls.end(), url);
    // Adding the URL already at the front changes nothing and leaves the revision, so IsChanged
    // stays as it was.
    if (found != urls.end() && found == urls.begin())
        return 0;
    ++m_revision;
    // An existing URL is moved to the front, so [a, b, c] plus b gives [b, a, c]. A new URL added
    // to a full list drops the oldest entry, at the back.
    if (found != urls.end()) {
        urls.erase(found);
    } else if (urls.size() >= static_cast<std::size_t>(kMaxEntries)) {
        urls.pop_back();
        if (urls.size() >= static_cast<std::size_t>(kMaxEntries))
            return -1;
    }
    urls.push_front(url);
    return 0;
}

int CUrlHistory::GetCount() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    return static_cast<int>(m_urls.Value().size());
}

bool CUrlHistory::GetItem(int index, std::wstring& url) const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    const std::deque<std::wstring>& urls = m_urls.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= urls.size())
        return false;
    url = urls[static_cast<std::size_t>(index)];
    return true;
}

void CUrlHistory::Clear()
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    // Clearing an empty list is not counted as a change.
    if (!m_urls.Value().empty())
        ++m_revision;
    m_urls.Value().clear();
}

void CUrlHistory::MarkStored()
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    // Records the current revision as saved, so IsChanged is false until the next change.
    m_storedRevision = m_revision.load();
}

bool CUrlHistory::IsChanged() const
{
    std::lock_guard<const tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    return m_revision != m_storedRevision;
}

bool CUrlHistory::AppendLoaded(const std::wstring& url)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
    std::deque<std::wstring>& urls = m_urls.Value();
    // Unlike Add, this keeps the first occurrence and appends, so the file's order is kept. The
    // result is false once the list is full, which stops Load.
    if (std::find(urls.begin(), urls.end(), url) == urls.end())
        urls.push_back(url);
    return urls.size() < static_cast<std::size_t>(kMaxEntries);
}

std::uint32_t CUrlHistory::Load(const std::wstring& path)
{
    // Clear may raise the revision; the MarkStored calls at both exits make the freshly loaded
    // list count as unchanged.
    Clear();
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer.
    const int fd = open(tarvell::util::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A file that cannot be opened leaves the list empty and returns the error code from
        // ErrnoToWin32.
        const std::uint32_t error = tarvell::platform::ErrnoToWin32(errno, tarvell::platform::TErrnoContext::kOpenExisting);
        MarkStored();
        return error;
    }
    // Read in pieces: a line too long to be ours is dropped as it streams by,
    // so no line, however long, costs more than kMaxLineLength characters.
    std::wstring line;
    bool overlong = false;
    bool more = true;
    std::uint32_t status = 0;
    auto finishLine = [&]() {
        // CRLF endings lose their CR here.
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        bool keepGoing = true;
        // An overlong line is skipped whole. A line that is empty after trimming adds nothing but
        // does not stop the read.
        if (!overlong) {
            tarvell::util::TrimString(line);
            if (!line.empty())
                keepGoing = AppendLoaded(line);
        }
        line.clear();
        overlong = false;
        return keepGoing;
    };
    char buffer[16384];
    while (more) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // On a read error the lines read so far stay in the list, and a partial last line is
            // dropped.
            status = tarvell::platform::ErrnoToWin32(errno);
            break;
        }
        if (n == 0) {
            // A last line without a newline is still taken at end of file.
            if (!line.empty() || overlong)
                finishLine();
            break;
        }
        for (ssize_t i = 0; i < n && more; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            if (byte == '\n') {
                more = finishLine();
            } else if (!overlong) {
                // Each byte becomes one character of the same value, so 0xE9 is read as U+00E9;
                // multi-byte UTF-8 sequences are not combined.
                line += static_cast<wchar_t>(byte);
                // One more than the limit, so that a CR ending a full line fits.
                if (line.size() > kMaxLineLength + 1 ||
                    (line.size() == kMaxLineLength + 1 && line.back() != L'\r')) {
                    // From here the rest of the line is skipped up to the next newline, where
                    // finishLine resets the flag. With a limit of L, L characters plus a CR reach
                    // L+1 and are kept, while L+1 characters without a CR are marked overlong.
                    overlong = true;
                    line.clear();
                }
            }
        }
    }
    close(fd);
    MarkStored();
    return status;
}

std::string CUrlHistory::Format(const std::deque<std::wstring>& urls)
{
    std::string out;
    for (const std::wstring& url : urls) {
        for (wchar_t c : url) {
            // Characters above 255, and CR or LF inside a URL, are percent-encoded so that each
            // URL stays on one line. All other characters go out as one byte each, the same way
            // Load reads them back.
            if (static_cast<std::uint32_t>(c) > 255 || c == L'\r' || c == L'\n')
                AppendPercentEncoded(out, c);
            else
                out += static_cast<char>(static_cast<unsigned char>(c));
        }
        // Every URL, the last one included, ends with CRLF.
        out += "\r\n";
    }
    return out;
}

std::uint32_t CUrlHistory::Save(const std::wstring& path, tarvell::logger::CLoggerBase* logger) const
{
    std::deque<std::wstring> urls;
    std::uint64_t revision = 0;
    {
        std::lock_guard<const tarvell::sys::CSafeDataHolder<std::deque<std::wstring>>> lock(m_urls);
        // The list is copied under the lock and written after the lock is released, so a slow disk
        // does not block Add or GetItem.
        urls = m_urls.Value();
        revision = m_revision;
    }
    // The file is written with mode 0600, so only its owner can read or write it.
    const std::uint32_t status =
        tarvell::platform::WriteFileAtomically(tarvell::util::WideToUtf8(path), Format(urls), 0600);
    if (status == 0) {
        // The revision copied with the list is recorded, not the current one, so changes made
        // during the write still count as unsaved. On failure the stored revision stays as it was.
        m_storedRevision = revision;
    } else {
        tarvell::logger::LogWarning(logger) << L"The URL history could not be saved to " << path << L" (error "
                                            << status << L"); the previous file is kept";
    }
    return status;
}

} // namespace apputil
