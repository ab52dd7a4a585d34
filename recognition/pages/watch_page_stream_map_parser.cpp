#include "recognition/pages/watch_page_stream_map_parser.h"

#include <climits>
#include <cwctype>
#include <mutex>

#include "recognition/dwnld/url_text.h"
#include "recognition/dwnld/video_format.h"
#include "recognition/youtube/youtube_get_video_info_parser.h"

namespace tarvell::dwnld::youtube {

namespace {

struct TEnd {
    std::wstring_view text;
    bool endsMap;
};

// The three ways a page writes "=" after a key.
constexpr std::wstring_view kEqualsForms[] = {L"=", L"%3d", L"\\u003d"};

constexpr std::wstring_view kQueryKey = L"fmt_stream_map=";
constexpr std::wstring_view kJsonKey = L"fmt_stream_map\":";

wchar_t FoldAZ(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Letters A-Z compare without case, everything else exactly; the token must
// lie wholly before `end`.
bool MatchAt(std::wstring_view text, std::size_t pos, std::size_t end, std::wstring_view token)
{
    if (pos > end || end - pos < token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (FoldAZ(text[pos + i]) != FoldAZ(token[i]))
            return false;
    }
    return true;
}

// Length of the equals form at pos, 0 when none.
std::size_t EqualsFormAt(std::wstring_view text, std::size_t pos, std::size_t end)
{
    if (pos < end && text[pos] == L'=')
        return 1;
    for (std::size_t i = 1; i < std::size(kEqualsForms); ++i) {
        if (MatchAt(text, pos, end, kEqualsForms[i]))
            return kEqualsForms[i].size();
    }
    return 0;
}

// Decimal value: leading white space and a sign allowed, reading stops at the
// first non-digit, 0 without digits, limited to the 32-bit signed range.
int ReadDecimal(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

struct CYoutubeSingleVideoFilesHtmlParser::TForm {
    std::vector<TEnd> entryEnds;
    std::vector<std::wstring_view> fieldEnds;
};

namespace {

const CYoutubeSingleVideoFilesHtmlParser::TForm kQueryForm = {
    {{L",", false}, {L"%2c", false}, {L"\\u002c", false}, {L"}", true}, {L"\"", false}, {L"\\u0026amp;", false}},
    {L"&", L"%26", L",", L"%2c", L"\\u002c"}};

const CYoutubeSingleVideoFilesHtmlParser::TForm kJsonForm = {
    {{L",", false}, {L"\\u002c", false}, {L"}", true}, {L"\"", false}},
    {L"&", L"\\u0026", L",", L"%2c", L"\\u002c"}};

} // namespace

CYoutubeSingleVideoFilesHtmlParser::~CYoutubeSingleVideoFilesHtmlParser() { Stop(); }

bool CYoutubeSingleVideoFilesHtmlParser::Parse(const wchar_t* text)
{
    return Parse(text != nullptr ? std::wstring_view(text) : std::wstring_view());
}

bool CYoutubeSingleVideoFilesHtmlParser::Parse(std::wstring_view text)
{
    // The busy test comes first, so a second caller never empties the list
    // of a parse that is still running.
    if (!BeginParse())
        return false;
    CBusyScope busy(*this);
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
        m_files.Value().clear();
    }
    if (text.empty())
        return true;
    ParseStreamMapQuery(text);
    if (GetFileCount(0) == 0)
        ParseStreamMapJson(text);
    return true;
}

int CYoutubeSingleVideoFilesHtmlParser::GetFileCount(std::uint64_t)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
    return static_cast<int>(m_files.Value().size());
}

bool CYoutubeSingleVideoFilesHtmlParser::GetFile(std::uint64_t, int index, TMediaFile& file)
{
    std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
    const auto& files = m_files.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= files.size())
        return false;
    file = files[static_cast<std::size_t>(index)];
    return true;
}

bool CYoutubeSingleVideoFilesHtmlParser::ParseStreamMapQuery(std::wstring_view text)
{
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (IsStopped())
            return false;
        if (MatchAt(text, p, text.size(), kQueryKey)) {
            ParseStreamMap(text, p + kQueryKey.size(), kQueryForm);
            return true;
        }
    }
    return false;
}

bool CYoutubeSingleVideoFilesHtmlParser::ParseStreamMapJson(std::wstring_view text)
{
    std::size_t p = 0;
    while (p < text.size()) {
        if (IsStopped())
            return false;
        if (!MatchAt(text, p, text.size(), kJsonKey)) {
            ++p;
            continue;
        }
        std::size_t q = p + kJsonKey.size();
        while (q < text.size() && std::iswspace(static_cast<wint_t>(text[q])))
            ++q;
        if (q >= text.size())
            return false;
        if (text[q] == L'"') {
            ParseStreamMap(text, q + 1, kJsonForm);
            return true;
        }
        p = q + 1;
    }
    return false;
}

void CYoutubeSingleVideoFilesHtmlParser::ParseStreamMap(std::wstring_view text, std::size_t start,
                                                        const TForm& form)
{
    std::size_t s = start;
    while (s < text.size() && text.size() - s >= 3) {
        if (IsStopped())
            return;
        // The first entry end from s + 3 on.
        std::size_t e = s + 3;
        const TEnd* found = nullptr;
        for (; e < text.size() && found == nullptr; ++e) {
            if (IsStopped())
                return;
            for (const TEnd& end : form.entryEnds) {
                if (MatchAt(text, e, text.size(), end.text)) {
                    found = &end;
                    break;
                }
            }
        }
        if (found == nullptr)
            return; // the last entry has no end and is not read
        --e;
        ParseStreamEntry(text, s, e, form);
        if (found->endsMap)
            return;
        s = e + found->text.size();
    }
}

bool CYoutubeSingleVideoFilesHtmlParser::FindFieldValue(std::wstring_view text, std::size_t s, std::size_t e,
                                                        std::wstring_view key, const TForm& form,
                                                        std::wstring& value)
{
    for (std::size_t p = s; p < e; ++p) {
        if (IsStopped())
            return false;
        if (!MatchAt(text, p, e, key))
            continue;
        const std::size_t equals = EqualsFormAt(text, p + key.size(), e);
        if (equals == 0)
            continue;
        std::size_t v = p + key.size() + equals;
        std::size_t stop = v;
        for (; stop < e; ++stop) {
            bool ends = false;
            for (std::wstring_view fieldEnd : form.fieldEnds) {
                if (MatchAt(text, stop, text.size(), fieldEnd)) {
                    ends = true;
                    break;
                }
            }
            if (ends)
                break;
        }
        value.assign(text.substr(v, stop - v));
        return true;
    }
    return false;
}

void CYoutubeSingleVideoFilesHtmlParser::ParseStreamEntry(std::wstring_view text, std::size_t s, std::size_t e,
                                                          const TForm& form)
{
    std::wstring value;
    if (!FindFieldValue(text, s, e, L"url", form, value) || IsStopped())
        return;
    TMediaFile file;
    PercentDecode(value, 2, file.url);

    if (!FindFieldValue(text, s, e, L"itag", form, value) || IsStopped())
        return;
    file.itag = value;
    const int itag = ReadDecimal(value);
    if (itag >= 5 && itag <= 102)
        GetFrameSizeByItag(itag, file.width, file.height);

    if (!FindFieldValue(text, s, e, L"type", form, value) || IsStopped())
        return;
    PercentDecode(value, 2, file.mimeType);
    file.format = GetMediaFormatByMimeType(file.mimeType);
    file.formatFromType = 1;

    std::lock_guard<tarvell::sys::CSafeDataHolder<std::vector<TMediaFile>>> lock(m_files);
    m_files.Value().push_back(file);
}

} // namespace tarvell::dwnld::youtube
