#pragma once
// Keeps the sinks that depend on settings and tells each once per change.
// Registration and notification rules: advise_sink_holder.h.
#include <cstdint>

#include "core/settings/advise_sink_holder.h"
#include "core/settings/settings_advise_sink.h"

namespace tarvell::settings {

class CSettingsAdviseSinkHolder : public CAdviseSinkHolderT<CSettingsAdviseSink> {
public:
    void NotifyAll(std::int32_t code)
    {
        NotifyEach([code](CSettingsAdviseSink* sink) { sink->OnSettingsChanged(code); });
    }
};

} // namespace tarvell::settings
