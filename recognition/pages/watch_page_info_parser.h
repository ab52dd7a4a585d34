#pragma once
// Takes a video's title, description, thumbnail address and page address from
// the HTML of its watch page, through the pattern catcher. The recognizer
// uses it only when the video-information answer gave no file: Parse (page
// text), GetItem, Stop, all on its own thread; Stop may also come from any
// other thread. The item is written only under its lock, one field at a time.
#include <string>
#include <string_view>
#include <vector>

#include "core/sys/safe_data_holder.h"
#include "recognition/dwnld/media_item.h"
#include "recognition/dwnld/parser_base.h"
#include "recognition/html/html_event_based_catcher.h"

namespace tarvell::dwnld::youtube {

class CYoutubeSingleVideoInfoHtmlParser : public tarvell::dwnld::CParserBase,
                                          public tarvell::html::CHtmlCatcherCallback {
public:
    // Value ids reported by the pattern tree.
    enum : int {
        kTitleText = 1,
        kOgTitle = 2,
        kTitleMeta = 3,
        kOgDescription = 4,
        kDescriptionMeta = 5,
        kOgImage = 8,
        kThumbnailLink = 9,
        kOgUrl = 10,
    };

    CYoutubeSingleVideoInfoHtmlParser();
    ~CYoutubeSingleVideoInfoHtmlParser() override;

    // False only while another Parse runs. An empty text clears the item.
    bool Parse(const wchar_t* text);
    bool Parse(std::wstring_view text);
    void GetItem(TMediaItem& item) const;
    // Ends a running Parse, tokenizer included; the item keeps what was
    // found so far.
    void Stop() override;

    // The pattern tree of the watch page (also used by the fuzz target).
    static std::vector<tarvell::html::THtmlPattern> MakePatterns();
    // A thumbnail or page address as found in the page, made absolute: an
    // address that begins with a single "/" belongs to the site itself.
    static std::wstring MakePageAddress(std::wstring_view value);

protected:
    // CHtmlCatcherCallback
    void OnDocumentBegin(std::wstring_view text) override;
    void OnDocumentEnd() override;
    void OnPatternBegin(int patternId, tarvell::html::CHtmlAttributeProvider* attributes) override;
    void OnPatternValue(int id, const std::wstring& text) override;
    void OnPatternEnd(int patternId) override;

private:
    bool IsAddressProperty(int id) const;

    tarvell::sys::CSafeDataHolder<TMediaItem> m_item;
    std::wstring m_property; // "property" of the element whose values follow
    // A meta pattern gives its value once per page: the first of several
    // og:description, og:image or og:url metas stays.
    bool m_ogDescriptionTaken = false;
    bool m_ogImageTaken = false;
    bool m_ogUrlTaken = false;
    std::vector<tarvell::html::THtmlPattern> m_patterns;
    tarvell::html::CHtmlEventBasedCatcher m_catcher;
};

} // namespace tarvell::dwnld::youtube
