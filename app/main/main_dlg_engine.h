#pragma once
// The download engine parts that the main window wires together: the
// sectioned content downloader, the maker of its section downloaders, the
// section request initializer, and the site recognizers registered with the
// URL processor. One place names the concrete classes, so the window itself
// talks to the engine through its interfaces only.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "download/web/base_web_content_downloader.h"

namespace tarvell::dwnld {
class CUrlProcessor;
class CBaseUrlRecognizer;
} // namespace tarvell::dwnld

// Each registered recognizer with the id the processor gave it; the
// processor owns them.
using TRegisteredRecognizers = std::vector<std::pair<std::uint64_t, tarvell::dwnld::CBaseUrlRecognizer*>>;

struct TMainDlgEngine {
    std::unique_ptr<tarvell::web::CBaseWebDownloaderFactory> downloaderFactory;
    std::unique_ptr<tarvell::web::CBaseWebFileChunkInitializer> sectionInitializer;
    std::function<TRegisteredRecognizers(tarvell::dwnld::CUrlProcessor&)> registerRecognizers;
    // Last, so it is destroyed first: it uses the factory and the
    // initializer until it has ended.
    std::unique_ptr<tarvell::web::CBaseWebContentDownloader> contentDownloader;
};

TMainDlgEngine MakeMainDlgEngine();
// Registers every (classifier, recognizer) pair; the processor owns them.
TRegisteredRecognizers RegisterRecognizers(tarvell::dwnld::CUrlProcessor& processor);
