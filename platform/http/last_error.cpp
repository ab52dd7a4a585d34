#include "platform/http/last_error.h"

namespace tarvell::platform::http::detail {

namespace {
thread_local std::uint32_t t_lastError = 0;
}

bool Fail(std::uint32_t error)
{
    t_lastError = error;
    return false;
}

bool Succeed()
{
    t_lastError = 0;
    return true;
}

std::uint32_t LastError()
{
    return t_lastError;
}

} // namespace tarvell::platform::http::detail
