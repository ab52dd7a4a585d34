/*
 * Builds the engine the main window runs on from the HTTP content downloader, its downloader
 * factory and the single-video chunk initializer. It also registers the single-video classifier
 * and recognizer with a URL processor.
 */
#include "app/main/main_dlg_engine.h"

#include "app/main/main_dlg.h"
#include "download/http/http_content_downloader.h"
#include "download/http/http_downloader_factory.h"
#include "recognition/dwnld/url_processor.h"
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"
#include "recognition/recognizer/youtube_single_video_url_recognizer.h"
#include "recognition/youtube/youtube_single_video_url_classifier.h"

// The window holds the thumbnail whole, as the recognizer holds the answer
// and the page: one cap for all three.
static_assert(CMainDlg::kMaxThumbnailSize == tarvell::dwnld::CYoutubeSingleVideoUrlRecognizer::kMaxBodySize);

TMainDlgEngine MakeMainDlgEngine()
{
    TMainDlgEngine engine;
    engine.contentDownloader = std::make_unique<tarvell::http::CHttpContentDownloader>();
    engine.downloaderFactory = std::make_unique<tarvell::http::CHttpDownloaderFactory>();
    engine.sectionInitializer = std::make_unique<tarvell::dwnld::CYoutubeSingleVideoChunkInitializer>();
    engine.registerRecognizers = &RegisterRecognizers;
    return engine;
}

TRegisteredRecognizers RegisterRecognizers(tarvell::dwnld::CUrlProcessor& processor)
{
    auto* classifier = new tarvell::dwnld::CYoutubeSingleVideoUrlClassifier();
    auto* recognizer = new tarvell::dwnld::CYoutubeSingleVideoUrlRecognizer();
    const std::uint64_t id = processor.AddRecognizer(classifier, recognizer);
    // A zero id means the processor did not take the pair, so both objects are deleted here and
    // the caller gets an empty list. Otherwise the one entry pairs the id with the recognizer, now
    // owned by the processor.
    if (id == 0) {
        // Refused: the pair is still ours.
        delete classifier;
        delete recognizer;
        return {};
    }
    return {{id, recognizer}};
}
