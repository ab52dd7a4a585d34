#pragma once
// What follows a finished download when a shutdown is due: the modal
// countdown, then, unless it was stopped, the power-off sequence of the
// handler (which saves through beforePowerOff before it asks for the
// power-off). User-interface thread only.
#include <cstdint>
#include <functional>

#include "core/logger/logger_base.h"

class QWidget;

namespace apputil {

class CPrivilegesHandler;
class CTickTimer;

// True when the countdown ran out and the sequence started. timer: the
// countdown's tick source (taken over), null for the real one.
bool RunConfirmShutdown(QWidget* parent, CPrivilegesHandler& handler, tarvell::logger::CLoggerBase* logger,
                        std::function<void()> beforePowerOff, CTickTimer* timer = nullptr,
                        std::function<void(std::uint32_t)> finished = {});

} // namespace apputil
