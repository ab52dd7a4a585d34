/*
 * Splits pasted text into lines and keeps each non-blank line, repaired by NormalizeUrl, in its
 * order; a blank line is dropped and only flagged in the result.
 */
#include "recognition/dwnld/url_list.h"

#include "core/util/text_utils.h"
#include "download/http/url_helpers.h"
#include "recognition/dwnld/dwnld_codes.h"

namespace tarvell::dwnld {

TResult CUrlList::Parse(TResult& result, const std::wstring& text)
{
    result = 0;
    m_urls.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find(L'\n', pos);
        // Each piece keeps its newline and the last runs to the end of the text, so "a\nb" gives
        // two pieces and "a\n" only one.
        const std::size_t end = lf == std::wstring::npos ? text.size() : lf + 1;
        std::wstring piece = text.substr(pos, end - pos);
        pos = end;

        std::wstring trimmed = piece;
        tarvell::util::TrimString(trimmed);
        if (trimmed.empty()) {
            // Repairing it would give a bare "http://", which is no address.
            if (result == 0)
                result = MakeResult(kModUrlNotDefined, 0);
            continue;
        }
        tarvell::http::NormalizeUrl(piece);
        m_urls.push_back(std::move(piece));
    }
    return result;
}

} // namespace tarvell::dwnld
