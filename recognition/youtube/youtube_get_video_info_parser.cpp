/*
 * Parses a get_video_info answer into one item and its files. Parse clears both, reads the item's
 * fields by key, then reads the stream map in its query form. Only when that gives no file does it
 * read the JSON form. The item and the file list each sit behind their own holder's lock, and the
 * getters ignore item ids. A parse is refused while another runs, and every step checks IsStopped,
 * so a stop leaves whatever was taken so far.
 */
#include "recognition/youtube/youtube_get_video_info_parser.h"

#include <mutex>

#include "core/util/text_utils.h"
#include "recognition/dwnld/url_text.h"
#include "recognition/dwnld/video_format.h"

namespace tarvell::dwnld::youtube {

namespace {

// Value ends of the answer's own keys and of the keyword list.
const TTextList kAnswerValueEnds = {L"&", L"\\u0026", L",", L"%2c", L"\\u002c"};
// Keyword values end only at "&", so commas inside the keyword list stay in the tags.
const TTextList kKeywordValueEnds = {L"&"};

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
    // A null pointer is parsed as empty text, which clears the results and succeeds.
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
    // An empty text succeeds with an empty item and no files.
    if (text.empty())
        return true;
    ParseItemFields(text);
    const CStreamMapScanner scanner(text, *this);
    TStreamMap map;
    if (scanner.FindQueryMap(CStreamMapScanner::TQueryContext::Answer, map))
        ParseStreamMap(scanner, map);
    // GetFileCount ignores its id, so 0 here counts every file taken from the query map.
    if (GetFileCount(0) == 0 && scanner.FindJsonMap(map))
        ParseStreamMap(scanner, map);
    return true;
}

void CYoutubeGetVideoInfoParser::ParseItemFields(std::wstring_view text)
{
    enum TField { kVideoId, kTitle, kThumbnail, kAuthor, kLength, kKeywords, kFieldCount };
    struct TKey {
        std::wstring_view name;
        const TTextList* ends;
    };
    const TKey keys[kFieldCount] = {
        {L"video_id", &kAnswerValueEnds}, {L"title", &kAnswerValueEnds},
        {L"thumbnail_url", &kAnswerValueEnds}, {L"author", &kAnswerValueEnds},
        {L"length_seconds", &kAnswerValueEnds}, {L"keywords", &kKeywordValueEnds},
    };
    // A later occurrence of a key replaces what an earlier one gave, so only
    // where the last value begins is kept and each value is read once at the
    // end: reading every occurrence's value in the scan would make an answer
    // of repeated keys take time in the square of its size.
    constexpr std::size_t kNone = std::wstring_view::npos;
    std::size_t valueAt[kFieldCount];
    for (auto& at : valueAt)
        at = kNone;

    const std::size_t n = text.size();
    std::size_t p = 0;
    // At each position the first key in list order that matches is taken. For "title=abc" at p,
    // EqualsFormAt gives 1, so the value begins at p + 6. A key with no equals form changes
    // nothing. The scan resumes just after the key.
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
        const std::size_t eq = EqualsFormAt(text, afterKey, n);
        if (eq != 0)
            valueAt[found] = afterKey + eq;
        p = afterKey;
    }

    const CStreamMapScanner reader(text, *this);
    std::wstring values[kFieldCount];
    for (int k = 0; k < kFieldCount; ++k)
        if (valueAt[k] != kNone && !reader.ReadValue(valueAt[k], n, *keys[k].ends, values[k]))
            return; // stopped: nothing further is taken

    TMediaItem fields;
    // The video id is stored as the item's description.
    fields.description = values[kVideoId];
    fields.title = DecodeValue(values[kTitle], 2, TPlus::FirstPass);
    fields.thumbnailUrl = DecodeAddress(values[kThumbnail], 2);
    fields.author = DecodeValue(values[kAuthor], 2, TPlus::FirstPass);
    fields.lengthSeconds = ReadDecimal(values[kLength]);
    fields.tags = DecodeValue(values[kKeywords], 2, TPlus::FirstPass);

    // Only these six members are replaced, so the item's other members, such as itemId, stay as
    // Clear left them.
    std::lock_guard g(m_item);
    TMediaItem& item = m_item.Value();
    item.description = std::move(fields.description);
    item.title = std::move(fields.title);
    item.thumbnailUrl = std::move(fields.thumbnailUrl);
    item.author = std::move(fields.author);
    item.lengthSeconds = fields.lengthSeconds;
    item.tags = std::move(fields.tags);
}

void CYoutubeGetVideoInfoParser::ParseStreamMap(const CStreamMapScanner& scanner, const TStreamMap& map)
{
    scanner.ForEachEntry(map, [&](std::size_t s, std::size_t e) { ParseStreamEntry(scanner, map, s, e); });
}

void CYoutubeGetVideoInfoParser::ParseStreamEntry(const CStreamMapScanner& scanner, const TStreamMap& map,
                                                  std::size_t s, std::size_t e)
{
    // An entry of the answer begins at its "url" key: a field before it
    // belongs to no file.
    std::wstring raw;
    std::size_t u = s;
    // u becomes the position of the url key, and every later field is searched only from there to
    // the entry's end.
    if (!scanner.FindFieldValue(map, s, e, L"url", raw, &u) || IsStopped())
        return;
    TMediaFile file;
    file.url = DecodeAddress(raw, 2);
    std::wstring trimmedUrl = file.url;
    tarvell::util::TrimString(trimmedUrl);
    if (trimmedUrl.empty())
        return; // an entry without an address gives no file

    if (scanner.FindFieldValue(map, u, e, L"itag", raw)) {
        file.itag = raw;
        // The frame size comes from the itag's number through GetFrameSizeByItag.
        GetFrameSizeByItag(ReadDecimal(raw), file.width, file.height);
    }
    if (IsStopped())
        return;
    if (scanner.FindFieldValue(map, u, e, L"type", raw)) {
        file.mimeType = DecodeValue(raw, 2, TPlus::EveryPass);
        file.format = tarvell::dwnld::GetMediaFormatByMimeType(file.mimeType);
    }
    if (IsStopped())
        return;
    if (scanner.FindFieldValue(map, u, e, L"quality", raw))
        file.quality = DecodeValue(raw, 1, TPlus::EveryPass);
    if (IsStopped())
        return;
    // "sig" is tried before "signature". The first value that is not empty after trimming is used.
    for (std::wstring_view key : {std::wstring_view(L"sig"), std::wstring_view(L"signature")}) {
        if (scanner.FindFieldValue(map, u, e, key, raw)) {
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
    // Index 0 always succeeds, even when the last parse took no fields.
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

} // namespace tarvell::dwnld::youtube
