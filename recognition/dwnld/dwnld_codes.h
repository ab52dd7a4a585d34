#pragma once
// Module codes raised by URL recognition (their texts are in the
// error-message tables).
#include <cstdint>

namespace tarvell::dwnld {

constexpr std::uint32_t kModUnknownUrl = 12000;          // "Unknown URL"
constexpr std::uint32_t kModUrlNotDefined = 12001;       // "URL is not defined"
constexpr std::uint32_t kModDownloaderStarted = 14003;   // "Downloader already started"
constexpr std::uint32_t kModRedirectNoLocation = 14118;  // redirect answer without a Location

// Type id of single-video recognizers and classifiers.
constexpr int kTypeIdSingleVideo = 100;

} // namespace tarvell::dwnld
