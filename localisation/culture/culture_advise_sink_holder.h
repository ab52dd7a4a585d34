#pragma once
// Keeps the sinks that show localized text and tells each once per language
// change. Registration and notification follow the settings holders exactly
// (core/settings/advise_sink_holder.h): Advise(null) is 87; sinks are told
// one at a time without the holder's lock, so a sink may advise, unadvise
// or notify while it is told; a sink advised during a pass is told in it.
// The holder does not own its sinks: unadvise a sink before destroying it.
#include <cstdint>

#include "core/settings/advise_sink_holder.h"
#include "localisation/culture/culture_advise_sink.h"

namespace tarvell::i18n {

class CCultureAdviseSinkHolder : public tarvell::settings::CAdviseSinkHolderT<CCultureAdviseSink> {
public:
    void NotifyAll(std::uint32_t lcid, std::int32_t value)
    {
        NotifyEach([lcid, value](CCultureAdviseSink* sink) { sink->OnCultureChanged(lcid, value); });
    }
};

} // namespace tarvell::i18n
