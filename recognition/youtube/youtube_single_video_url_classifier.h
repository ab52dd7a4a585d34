#pragma once
// Accepts the single-video page addresses of the video site for the
// single-video recognizer and hands it the canonical watch address of the
// video id. Runs on the URL processor's thread; holds no state of its own.
#include "recognition/dwnld/base_url_classifier.h"

namespace tarvell::dwnld {

class CYoutubeSingleVideoUrlClassifier : public CBaseUrlClassifier {
public:
    TResult Classify(TResult& result, const std::wstring& url, std::wstring& normalizedUrl,
                     TUrlTypeInfo& typeInfo) override;
};

} // namespace tarvell::dwnld
