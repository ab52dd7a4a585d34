/*
 * Runs the modal shutdown countdown and, unless the user stopped it, hands the power-off sequence
 * to the privileges handler.
 */
#include "app/dialogs/shutdown_flow.h"

#include <utility>

#include "app/dialogs/confirm_shutdown_dlg.h"
#include "app/power/privileges_handler.h"

namespace apputil {

bool RunConfirmShutdown(QWidget* parent, CPrivilegesHandler& handler, tarvell::logger::CLoggerBase* logger,
                        std::function<void()> beforePowerOff, CTickTimer* timer,
                        std::function<void(std::uint32_t)> finished)
{
    bool stopped = true;
    {
        CConfirmShutdownDlg dlg(logger, parent, timer);
        dlg.exec();
        stopped = dlg.IsStopped();
    }
    if (stopped)
        return false;
    handler.ShutdownSystem(std::move(beforePowerOff), std::move(finished));
    return true;
}

} // namespace apputil
