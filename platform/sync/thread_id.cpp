/*
 * Makes the gettid system call once per thread and keeps the id thread-local.
 */
#include "platform/sync/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace tarvell::platform {

std::uint32_t GetCurrentThreadId()
{
    thread_local const std::uint32_t id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

} // namespace tarvell::platform
