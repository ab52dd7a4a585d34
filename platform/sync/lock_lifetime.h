#pragma once
// std::mutex and std::recursive_mutex end without telling the system (their
// destructors are empty on Linux), so ThreadSanitizer takes a new lock at the
// address of one that has gone for the old one and reports lock orders that
// never were. Owners of locks that come and go call ForgetLock from their
// destructors; outside ThreadSanitizer builds it does nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tarvell::platform {

inline void ForgetLock([[maybe_unused]] void* lock)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_destroy(lock, 0);
#endif
}

} // namespace tarvell::platform
