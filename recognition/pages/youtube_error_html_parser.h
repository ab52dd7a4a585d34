#pragma once
// Reads the video site's own explanation out of a watch page that offers no
// file: the text of the first of a few known "div" regions (a verification
// request, an unavailable-video message, an error box, an alert) becomes the
// error text, with the module code of its kind of region. The recognizer
// calls Parse, GetError and Stop on its own thread; Stop may also come from
// any other thread and touches only the stop flags and the text reference,
// each under its own lock.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sys/safe_data_holder.h"
#include "recognition/dwnld/parser_base.h"
#include "recognition/html/html_event_based_kelm_parser.h"

namespace tarvell::dwnld::youtube {

class CYoutubeErrorHtmlParser : public tarvell::dwnld::CParserBase,
                                public tarvell::html::CHtmlKelmParserCallback {
public:
    static constexpr int kCodeRegistration = 12100;
    static constexpr int kCodeNotAvailable = 12103;
    static constexpr std::size_t kMaxTextLength = 1024;

    CYoutubeErrorHtmlParser() = default;
    ~CYoutubeErrorHtmlParser() override;

    // False only while another Parse runs. An empty text gives no error.
    bool Parse(const wchar_t* text);
    bool Parse(std::wstring_view text);
    // The code and text found by the last Parse; 0 and empty when none.
    void GetError(int& code, std::wstring& text) const;
    // Also stops the tokenizer and forgets the page text.
    void Stop() override;

    // The text of the page between two positions as the error shows it:
    // without tags, decoded, on one line, blanks collapsed, at most 1024
    // characters.
    static std::wstring ExtractRegionText(std::wstring_view page, int64_t start, int64_t end);

protected:
    // CHtmlKelmParserCallback
    void OnDocumentBegin(std::wstring_view text) override;
    void OnDocumentEnd() override;
    void OnElementBegin(int64_t tagStart, int64_t tagEnd, const std::wstring& name,
                        tarvell::html::CHtmlAttributeProvider* attributes) override;
    void OnElementEnd(int64_t tagStart, int64_t tagEnd, const std::wstring& name) override;

private:
    struct TRegion {
        bool open = false;
        bool closed = false;
        int64_t depth = 0;
        int64_t start = -1;
        int64_t end = -1;
    };
    static constexpr int kRegionCount = 7;
    static constexpr int kContentContainer = 4;
    static constexpr int kVideoInfo = 5;

    tarvell::sys::CSafeDataHolder<std::wstring_view> m_text;
    int m_code = 0;
    std::wstring m_errorText;
    TRegion m_regions[kRegionCount];
    tarvell::html::CHtmlEventBasedKelmParser m_parser;
};

} // namespace tarvell::dwnld::youtube
