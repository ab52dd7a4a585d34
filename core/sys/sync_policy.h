#pragma once

namespace tarvell::smartptr {

// The lock interface.
class CSyncPolicy {
public:
    virtual ~CSyncPolicy() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool TryLock() = 0;
};

} // namespace tarvell::smartptr
