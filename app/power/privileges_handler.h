#pragma once
// Runs the power-off after a finished download. The power service is asked
// before every attempt and nothing is remembered between attempts, so a
// permission withdrawn meanwhile is never taken as granted.
//
// Order: ask CanPowerOff; on yes, run `beforePowerOff` (the owner saves its
// settings and history there, because the program's exit path does not run
// after a power-off), then ask PowerOff. Each failing step writes one ERROR
// line and ends the sequence; nothing is shown to the user.
//
// User-interface thread only. Destroying the handler drops the answers still
// on their way; `beforePowerOff` is then not called.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/power/system_power.h"
#include "core/logger/logger_base.h"

namespace apputil {

class CPrivilegesHandler {
public:
    // The power service and the logger are not owned; either may be null.
    CPrivilegesHandler(CSystemPower* power, tarvell::logger::CLoggerBase* logger);
    CPrivilegesHandler(const CPrivilegesHandler&) = delete;
    CPrivilegesHandler& operator=(const CPrivilegesHandler&) = delete;
    ~CPrivilegesHandler();

    // Starts the sequence; `finished` (may be empty) hears the end with 0
    // when the power-off request was taken, else the failing code.
    void ShutdownSystem(std::function<void()> beforePowerOff, std::function<void(std::uint32_t)> finished = {});

private:
    CSystemPower* m_power;
    tarvell::logger::CLoggerBase* m_logger;
    // Answers hold this weakly: a handler that is gone hears nothing.
    std::shared_ptr<int> m_alive;
};

} // namespace apputil
