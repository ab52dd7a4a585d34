#pragma once
// Accepts or rejects an address for the one recognizer registered with it,
// and gives the address that recognizer is to be handed. Called on the
// processor's thread.
#include <string>

#include "core/general/id_provider.h"
#include "core/sys/result.h"

namespace tarvell::dwnld {

struct TUrlTypeInfo {
    int typeId = 0;
    int flag = 0;
};

class CBaseUrlClassifier : public tarvell::general::CIdProvider {
public:
    virtual ~CBaseUrlClassifier() = default;
    // Result 0 accepts; module code 12000 rejects.
    virtual TResult Classify(TResult& result, const std::wstring& url, std::wstring& normalizedUrl,
                             TUrlTypeInfo& typeInfo) = 0;
};

} // namespace tarvell::dwnld
