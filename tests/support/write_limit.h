#pragma once
// Makes every file write of this process beyond `bytes` fail (EFBIG) while
// the object lives, the way a full disk would. Works for root too, where a
// read-only folder would not stop a write.
#include <sys/resource.h>

#include <csignal>

namespace clipvane::test {

class CWriteLimit {
public:
    explicit CWriteLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CWriteLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    CWriteLimit(const CWriteLimit&) = delete;
    CWriteLimit& operator=(const CWriteLimit&) = delete;

    bool IsActive() const { return m_active; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

} // namespace clipvane::test
