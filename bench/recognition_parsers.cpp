// Time of the recognition parsers on inputs of doubling size, to show that
// each grows in a straight line with its input: the answer parser on keys
// whose values run to the end of the text and on long stream maps, and the
// watch-page parsers on long pages.
//
//   bench_recognition_parsers [largest size in characters, default 4194304]
//
// Prints one line per input and size: characters, milliseconds and
// millions of characters per second. A quadratic scan shows as a rate that
// halves with each doubling.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "recognition/pages/watch_page_info_parser.h"
#include "recognition/pages/watch_page_stream_map_parser.h"
#include "recognition/pages/youtube_error_html_parser.h"
#include "recognition/youtube/youtube_get_video_info_parser.h"

using namespace tarvell::dwnld::youtube;

namespace {

std::wstring Fill(std::wstring_view head, std::wstring_view unit, std::size_t size)
{
    std::wstring text(head);
    while (text.size() + unit.size() <= size)
        text += unit;
    return text;
}

void Time(const char* what, const std::wstring& text, const std::function<void(const std::wstring&)>& parse)
{
    const auto start = std::chrono::steady_clock::now();
    parse(text);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    const double rate = ms.count() > 0 ? static_cast<double>(text.size()) / ms.count() / 1000.0 : 0.0;
    std::printf("%-28s %10zu chars %10.1f ms %8.1f Mchar/s\n", what, text.size(), ms.count(), rate);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{4} << 20;
    const auto answer = [](const std::wstring& text) {
        CYoutubeGetVideoInfoParser parser;
        parser.Parse(text);
    };
    const auto page = [](const std::wstring& text) {
        CYoutubeSingleVideoInfoHtmlParser info;
        info.Parse(text);
        CYoutubeSingleVideoFilesHtmlParser files;
        files.Parse(text);
        CYoutubeErrorHtmlParser errors;
        errors.Parse(text);
    };
    for (std::size_t size = 65536; size <= largest; size *= 2) {
        Time("answer title= repeated", Fill(L"", L"title=", size), answer);
        Time("answer keywords= repeated", Fill(L"", L"keywords=", size), answer);
        Time("answer stream map", Fill(L"fmt_stream_map=", L"url%3Dh%252Fa%26itag%3D18%26sig%3DS%2C", size), answer);
        Time("answer one long entry", Fill(L"fmt_stream_map=url%3Da", L"%26itag", size), answer);
        Time("page divs and metas",
             Fill(L"<head>", L"<meta property='og:title' content='x'><div id='error-box'><p>t</p></div>", size), page);
        Time("page script strings", Fill(L"<body>", L"<script>var s=\"<div id='a'>\";</script>", size), page);
        Time("page stream map", Fill(L"fmt_stream_map=", L"url=u&itag=18&type=video/mp4,", size), page);
    }
    return 0;
}
