#pragma once
#include <cstdint>

namespace tarvell::settings {

// Told once per settings change through a CSettingsAdviseSinkHolder, on the
// thread that notifies (the user-interface thread in the program).
class CSettingsAdviseSink {
public:
    virtual ~CSettingsAdviseSink() = default;
    // code: what changed; the settings sheet passes 0.
    virtual void OnSettingsChanged(std::int32_t code) = 0;
};

} // namespace tarvell::settings
