#pragma once
// The addresses pasted into the URL box: one repaired address per line, in
// the order of the lines. Owned by the main window; used on one thread at a
// time.
#include <string>
#include <vector>

#include "core/sys/result.h"

namespace tarvell::dwnld {

class CUrlList {
public:
    // Replaces the list by the lines of the text, each trimmed and repaired.
    // A blank line is not an address: it is left out and the first one sets
    // the result to module code 12001; the other lines are still taken.
    TResult Parse(TResult& result, const std::wstring& text);

    const std::vector<std::wstring>& GetUrls() const { return m_urls; }
    std::size_t GetCount() const { return m_urls.size(); }
    bool IsEmpty() const { return m_urls.empty(); }

private:
    std::vector<std::wstring> m_urls;
};

} // namespace tarvell::dwnld
