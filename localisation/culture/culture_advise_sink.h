#pragma once
// Implemented by whatever shows localized text and must redraw it when the
// interface language changes. Called on the thread that notifies (the user
// interface thread in this program), never with a holder's lock held.
#include <cstdint>

namespace tarvell::i18n {

class CCultureAdviseSink {
public:
    virtual ~CCultureAdviseSink() = default;
    // lcid: the new interface culture; value: passed on unchanged (0 from
    // every caller in this program).
    virtual void OnCultureChanged(std::uint32_t lcid, std::int32_t value) = 0;
};

} // namespace tarvell::i18n
