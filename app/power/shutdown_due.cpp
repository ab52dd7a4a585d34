/*
 * Reads both shutdown settings, treating a nonzero read status as false, and combines them with
 * the download state and file count. For example, both settings true, state 14 and zero files
 * gives false.
 */
#include "app/power/shutdown_due.h"

#include "localisation/names/setting_names.h"

namespace apputil {

bool IsShutdownDue(tarvell::settings::CSettingsProvider& settings, std::int32_t state, std::size_t fileCount)
{
    bool allow = false;
    bool after = false;
    if (settings.GetBool(tarvell::names::kAllowUsersToShutdown, allow) != 0)
        allow = false;
    if (settings.GetBool(tarvell::names::kShutdownAfterComplete, after) != 0)
        after = false;
    return allow && after && state == kStateComplete && fileCount > 0;
}

} // namespace apputil
