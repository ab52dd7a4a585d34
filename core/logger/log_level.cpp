/*
 * Maps a log level to its printable name, with a bounds check before indexing the table.
 */
#include "core/logger/log_level.h"

namespace tarvell::logger {

const wchar_t* GetLogLevelName(std::int32_t level)
{
    static const wchar_t* const kNames[] = {L"OFF", L"FATAL", L"ERROR", L"WARNING", L"INFORMATION", L"DEBUG", L"TRACE"};
    // Values 0 to 6 index the table directly, so level 4 gives INFORMATION.
    if (level < LogLevelOff || level > LogLevelTrace)
        return L"";
    return kNames[level];
}

} // namespace tarvell::logger
