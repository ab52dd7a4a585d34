#include "app/main/main_dlg_engine.h"

#include "download/http/http_content_downloader.h"
#include "download/http/http_downloader_factory.h"
#include "recognition/dwnld/url_processor.h"
#include "recognition/dwnld/youtube_single_video_chunk_initializer.h"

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
    (void)processor;
    return {};
}
