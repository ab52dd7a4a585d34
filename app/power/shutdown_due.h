#pragma once
// Whether a finished download is followed by the confirm-shutdown countdown:
// both "AllowUsersToShutdown" and "ShutdownAfterComplete" are true (a failed
// read counts as false), the download completed and at least one file is
// listed.
#include <cstddef>
#include <cstdint>

#include "core/settings/settings_provider.h"

namespace apputil {

// The state of a completed download.
inline constexpr std::int32_t kStateComplete = 14;

bool IsShutdownDue(tarvell::settings::CSettingsProvider& settings, std::int32_t state, std::size_t fileCount);

} // namespace apputil
