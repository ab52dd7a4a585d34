#include "recognition/youtube/youtube_get_video_info_parser.h"

#include <climits>
#include <cwctype>
#include <mutex>

#include "core/util/text_utils.h"
#include "recognition/dwnld/url_text.h"
#include "recognition/dwnld/video_format.h"

namespace tarvell::dwnld::youtube {

namespace {

using TList = std::vector<std::wstring_view>;

// Value ends of the answer's own keys and of the keyword list.
const TList kAnswerValueEnds = {L"&", L"\\u0026", L",", L"%2c", L"\\u002c"};
const TList kKeywordValueEnds = {L"&"};
// The three ways the answer writes "=" after a key.
const TList kEqualsForms = {L"=", L"%3d", L"\\u003d"};

// Letters A-Z compare without case, everything else exactly. The token must
// lie wholly before `end`.
bool MatchAt(std::wstring_view text, std::size_t pos, std::size_t end, std::wstring_view token)
{
    if (pos > end || end - pos < token.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        wchar_t a = text[pos + i];
        wchar_t b = token[i];
        if (a >= L'A' && a <= L'Z')
            a = static_cast<wchar_t>(a - L'A' + L'a');
        if (b >= L'A' && b <= L'Z')
            b = static_cast<wchar_t>(b - L'A' + L'a');
        if (a != b)
            return false;
    }
    return true;
}

// Length of the first text of the list that begins at pos, 0 when none.
std::size_t MatchList(std::wstring_view text, std::size_t pos, std::size_t end, const TList& list)
{
    for (const auto& token : list)
        if (MatchAt(text, pos, end, token))
            return token.size();
    return 0;
}

enum class TPlus {
    Keep,      // addresses: "+" is a character of the address
    FirstPass, // the answer's own form-encoded values
    EveryPass, // values inside the stream map, form-encoded at every level
};

// Percent-decodes in up to `passes` passes; a pass runs only when the one
// before it decoded something.
std::wstring DecodeValue(const std::wstring& raw, int passes, TPlus plus)
{
    std::wstring work = raw;
    for (int pass = 0; pass < passes; ++pass) {
        if (plus == TPlus::EveryPass || (plus == TPlus::FirstPass && pass == 0))
            for (auto& ch : work)
                if (ch == L'+')
                    ch = L' ';
        std::wstring out;
        if (!tarvell::dwnld::PercentDecodeOnce(work, out))
            break;
        work.swap(out);
    }
    return work;
}

// Leading white space and a sign allowed, stops at the first non-digit, 0
// without digits, limited to the 32-bit signed range.
int ReadDecimal(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

// The two forms of the stream map differ only in their end lists.
struct CYoutubeGetVideoInfoParser::TEntryForm {
    TList entryEnds;
    TList fieldEnds;
};

bool GetFrameSizeByItag(int itag, int& width, int& height)
{
    int w = 0, h = 0;
    switch (itag) {
    case 5: case 83: w = 320; h = 240; break;
    case 6: case 18: case 100: w = 480; h = 360; break;
    case 13: case 17: w = 176; h = 144; break;
    case 22: case 45: case 84: case 102: w = 1280; h = 720; break;
    case 34: case 36: case 43: w = 640; h = 360; break;
    case 35: case 44: case 101: w = 854; h = 480; break;
    case 37: case 46: w = 1920; h = 1080; break;
    case 38: w = 4096; h = 3072; break;
    case 85: w = 960; h = 520; break;
    default: return false;
    }
    width = w;
    height = h;
    return true;
}

namespace {
// Form 1: the map is a form-encoded value of the answer.
const CYoutubeGetVideoInfoParser::TEntryForm& QueryForm();
// Form 2: the map is a JSON string.
const CYoutubeGetVideoInfoParser::TEntryForm& JsonForm();
} // namespace

CYoutubeGetVideoInfoParser::~CYoutubeGetVideoInfoParser()
{
    Stop();
}

void CYoutubeGetVideoInfoParser::ClearResults()
{
    {
        std::lock_guard g(m_item);
        m_item.Value().Clear();
    }
    std::lock_guard g(m_files);
    m_files.Value().clear();
}

bool CYoutubeGetVideoInfoParser::Parse(const wchar_t* text)
{
    return Parse(text != nullptr ? std::wstring_view(text) : std::wstring_view());
}

bool CYoutubeGetVideoInfoParser::Parse(std::wstring_view text)
{
    // The busy test comes first, so a second caller never clears the
    // results of a parse that is still running.
    if (!BeginParse())
        return false;
    CBusyScope scope(*this);
    ClearResults();
    if (text.empty())
        return true;
    ParseItemFields(text);
    ParseStreamMapQuery(text);
    if (GetFileCount(0) == 0)
        ParseStreamMapJson(text);
    return true;
}

bool CYoutubeGetVideoInfoParser::ReadValue(std::wstring_view text, std::size_t from, std::size_t end,
                                           const std::vector<std::wstring_view>& ends, std::wstring& value)
{
    value.clear();
    for (std::size_t p = from; p < end; ++p) {
        if (IsStopped())
            return false;
        if (MatchList(text, p, end, ends) != 0)
            break;
        value.push_back(text[p]);
    }
    return !IsStopped();
}

void CYoutubeGetVideoInfoParser::ParseItemFields(std::wstring_view text)
{
    enum TField { kVideoId, kTitle, kThumbnail, kAuthor, kLength, kKeywords, kFieldCount };
    struct TKey {
        std::wstring_view name;
        const TList* ends;
    };
    const TKey keys[kFieldCount] = {
        {L"video_id", &kAnswerValueEnds}, {L"title", &kAnswerValueEnds},
        {L"thumbnail_url", &kAnswerValueEnds}, {L"author", &kAnswerValueEnds},
        {L"length_seconds", &kAnswerValueEnds}, {L"keywords", &kKeywordValueEnds},
    };
    std::wstring values[kFieldCount];

    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n && !IsStopped()) {
        int found = -1;
        for (int k = 0; k < kFieldCount; ++k)
            if (MatchAt(text, p, n, keys[k].name)) {
                found = k;
                break;
            }
        if (found < 0) {
            ++p;
            continue;
        }
        const std::size_t afterKey = p + keys[found].name.size();
        const std::size_t eq = MatchList(text, afterKey, n, kEqualsForms);
        if (eq != 0) {
            std::wstring value;
            if (ReadValue(text, afterKey + eq, n, *keys[found].ends, value))
                values[found] = std::move(value);
        }
        p = afterKey;
    }

    TMediaItem fields;
    fields.description = values[kVideoId];
    fields.title = DecodeValue(values[kTitle], 2, TPlus::FirstPass);
    fields.thumbnailUrl = DecodeValue(values[kThumbnail], 2, TPlus::Keep);
    fields.author = DecodeValue(values[kAuthor], 2, TPlus::FirstPass);
    fields.lengthSeconds = ReadDecimal(values[kLength]);
    fields.tags = DecodeValue(values[kKeywords], 2, TPlus::FirstPass);

    std::lock_guard g(m_item);
    TMediaItem& item = m_item.Value();
    item.description = std::move(fields.description);
    item.title = std::move(fields.title);
    item.thumbnailUrl = std::move(fields.thumbnailUrl);
    item.author = std::move(fields.author);
    item.lengthSeconds = fields.lengthSeconds;
    item.tags = std::move(fields.tags);
}

void CYoutubeGetVideoInfoParser::ParseStreamMapQuery(std::wstring_view text)
{
    static constexpr std::wstring_view kKey = L"fmt_stream_map=";
    const std::size_t n = text.size();
    for (std::size_t p = 0; p < n; ++p) {
        if (IsStopped())
            return;
        if (!MatchAt(text, p, n, kKey))
            continue;
        // The map is one value of the answer: it ends at the next "&", so a
        // later key never becomes an entry.
        const std::size_t begin = p + kKey.size();
        std::size_t end = text.find(L'&', begin);
        if (end == std::wstring_view::npos)
            end = n;
        ParseStreamMap(text, begin, end, QueryForm());
        return; // only the first occurrence counts
    }
}

void CYoutubeGetVideoInfoParser::ParseStreamMapJson(std::wstring_view text)
{
    static constexpr std::wstring_view kKey = L"fmt_stream_map\":";
    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n) {
        if (IsStopped())
            return;
        if (!MatchAt(text, p, n, kKey)) {
            ++p;
            continue;
        }
        std::size_t q = p + kKey.size();
        while (q < n && std::iswspace(static_cast<wint_t>(text[q])))
            ++q;
        if (q >= n)
            return;
        if (text[q] != L'"') {
            p = q + 1;
            continue;
        }
        // The map is one JSON string: it ends at its closing quote.
        const std::size_t begin = q + 1;
        std::size_t end = begin;
        while (end < n && text[end] != L'"')
            end += text[end] == L'\\' ? 2 : 1;
        if (end > n)
            end = n;
        ParseStreamMap(text, begin, end, JsonForm());
        return;
    }
}

void CYoutubeGetVideoInfoParser::ParseStreamMap(std::wstring_view text, std::size_t begin, std::size_t end,
                                                const TEntryForm& form)
{
    std::size_t next = begin;
    while (!IsStopped() && ParseNextStreamEntry(text, next, end, form, next)) {
    }
}

bool CYoutubeGetVideoInfoParser::ParseNextStreamEntry(std::wstring_view text, std::size_t from,
                                                      std::size_t mapEnd, const TEntryForm& form,
                                                      std::size_t& next)
{
    if (from > mapEnd || mapEnd - from < 3)
        return false;
    std::size_t u = from;
    for (;; ++u) {
        if (u + 3 > mapEnd || IsStopped())
            return false;
        if (MatchAt(text, u, mapEnd, L"url"))
            break;
    }
    // The last entry ends with the map: no separator follows it.
    std::size_t e = u + 3;
    std::size_t endLength = 0;
    for (; e < mapEnd; ++e) {
        if (IsStopped())
            return false;
        endLength = MatchList(text, e, mapEnd, form.entryEnds);
        if (endLength != 0)
            break;
    }
    ParseStreamEntry(text, u, e, form);
    next = e + endLength;
    return true;
}

bool CYoutubeGetVideoInfoParser::FindFieldValue(std::wstring_view text, std::size_t u, std::size_t e,
                                                std::wstring_view key, const TEntryForm& form,
                                                std::wstring& value)
{
    // A key counts only where a field begins (the entry's start or right
    // after a field end): the same name inside the singly encoded address,
    // such as "itag%3D22" or "sig%3D...", is part of the address.
    bool fieldStart = true;
    std::size_t p = u;
    while (p < e) {
        if (IsStopped())
            return false;
        if (fieldStart && MatchAt(text, p, e, key)) {
            const std::size_t eq = MatchList(text, p + key.size(), e, kEqualsForms);
            if (eq != 0)
                return ReadValue(text, p + key.size() + eq, e, form.fieldEnds, value);
        }
        const std::size_t fieldEnd = MatchList(text, p, e, form.fieldEnds);
        if (fieldEnd != 0) {
            p += fieldEnd;
            fieldStart = true;
        } else {
            ++p;
            fieldStart = false;
        }
    }
    return false;
}

void CYoutubeGetVideoInfoParser::ParseStreamEntry(std::wstring_view text, std::size_t u, std::size_t e,
                                                  const TEntryForm& form)
{
    std::wstring raw;
    if (!FindFieldValue(text, u, e, L"url", form, raw) || IsStopped())
        return;
    TMediaFile file;
    file.url = DecodeValue(raw, 2, TPlus::Keep);
    std::wstring trimmedUrl = file.url;
    tarvell::util::TrimString(trimmedUrl);
    if (trimmedUrl.empty())
        return; // an entry without an address gives no file

    if (FindFieldValue(text, u, e, L"itag", form, raw)) {
        file.itag = raw;
        GetFrameSizeByItag(ReadDecimal(raw), file.width, file.height);
    }
    if (IsStopped())
        return;
    if (FindFieldValue(text, u, e, L"type", form, raw)) {
        file.mimeType = DecodeValue(raw, 2, TPlus::EveryPass);
        file.format = tarvell::dwnld::GetMediaFormatByMimeType(file.mimeType);
    }
    if (IsStopped())
        return;
    if (FindFieldValue(text, u, e, L"quality", form, raw))
        file.quality = DecodeValue(raw, 1, TPlus::EveryPass);
    if (IsStopped())
        return;
    for (std::wstring_view key : {std::wstring_view(L"sig"), std::wstring_view(L"signature")}) {
        if (FindFieldValue(text, u, e, key, form, raw)) {
            tarvell::util::TrimString(raw);
            if (!raw.empty()) {
                file.signature = raw;
                break;
            }
        }
        if (IsStopped())
            return;
    }

    if (!file.signature.empty()) {
        file.url = trimmedUrl;
        const wchar_t last = file.url.back();
        if (last != L'?' && last != L'&')
            file.url += file.url.find(L'?') != std::wstring::npos ? L"&" : L"?";
        file.url += L"signature=";
        file.url += file.signature;
    }
    if (IsStopped())
        return;
    std::lock_guard g(m_files);
    m_files.Value().push_back(std::move(file));
}

bool CYoutubeGetVideoInfoParser::GetItem(int index, TMediaItem& item)
{
    if (index != 0)
        return false;
    item = m_item.Get();
    return true;
}

bool CYoutubeGetVideoInfoParser::GetItemById(std::uint64_t itemId, TMediaItem& item)
{
    std::lock_guard g(m_item);
    if (m_item.Value().itemId != itemId)
        return false;
    item = m_item.Value();
    return true;
}

bool CYoutubeGetVideoInfoParser::FindItem(const CMediaItemPredicate* predicate, TMediaItem& item)
{
    if (predicate == nullptr)
        return false;
    const TMediaItem copy = m_item.Get();
    if (predicate->Test(copy) != 0)
        return false;
    item = copy;
    return true;
}

int CYoutubeGetVideoInfoParser::GetFileCount(std::uint64_t /*itemId*/)
{
    std::lock_guard g(m_files);
    return static_cast<int>(m_files.Value().size());
}

bool CYoutubeGetVideoInfoParser::GetFile(std::uint64_t /*itemId*/, int index, TMediaFile& file)
{
    std::lock_guard g(m_files);
    const auto& files = m_files.Value();
    if (index < 0 || static_cast<std::size_t>(index) >= files.size())
        return false;
    file = files[static_cast<std::size_t>(index)];
    return true;
}

namespace {
const CYoutubeGetVideoInfoParser::TEntryForm& QueryForm()
{
    static const CYoutubeGetVideoInfoParser::TEntryForm form{
        {L",", L"%2c", L"\\u002c", L"}", L"\"", L"\\u0026amp;"},
        {L"&", L"%26", L",", L"%2c", L"\\u002c"},
    };
    return form;
}

const CYoutubeGetVideoInfoParser::TEntryForm& JsonForm()
{
    static const CYoutubeGetVideoInfoParser::TEntryForm form{
        {L",", L"\\u002c", L"}", L"\""},
        {L"&", L"\\u0026", L",", L"%2c", L"\\u002c"},
    };
    return form;
}
} // namespace

} // namespace tarvell::dwnld::youtube
