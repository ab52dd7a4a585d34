#pragma once
// The machine's power-off as the program sees it. The program never forces a
// power-off: other programs keep the chance to save their work or to refuse.
//
// Both requests are asynchronous and answer once through `done`, later, on
// the thread that asked (the user-interface thread), never inside the call:
// an authentication prompt must not block the window. An implementation that
// is destroyed before it answers drops the answer.
//
// Codes: 0 go on; 5 refused (the user may not, or the system said no);
// 1805 no power service to ask.
#include <cstdint>
#include <functional>

namespace apputil {

class CSystemPower {
public:
    using TDone = std::function<void(std::uint32_t code)>;

    virtual ~CSystemPower() = default;
    // Whether this user may power the machine off now (asking for a password
    // counts as yes).
    virtual void CanPowerOff(TDone done) = 0;
    // Asks for the power-off, allowing an authentication prompt. 0 means the
    // request was taken.
    virtual void PowerOff(TDone done) = 0;
};

} // namespace apputil
