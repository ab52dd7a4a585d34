/*
 * Fills a TSystemTime from the real-time clock, converted to local time with the reentrant
 * localtime_r so that threads do not share a result.
 */
#include "core/logger/log_line.h"

#include <ctime>

namespace tarvell::logger {

void GetLocalSystemTime(TSystemTime& time)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // struct tm counts years from 1900 and months from 0, so these are shifted to calendar values.
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time.day = static_cast<std::uint16_t>(local.tm_mday);
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second reads as the last second of its minute.
    time.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Nanoseconds are truncated to milliseconds: 999999999 gives 999.
    time.milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

} // namespace tarvell::logger
