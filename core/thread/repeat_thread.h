#pragma once
// A request thread that also calls its function at every interval (code 0),
// or with the request code when one arrives.
#include <cstdint>

#include "core/thread/signalled_thread.h"

namespace tarvell::thread {

template <int N>
class CRepeatThreadFunction {
public:
    virtual ~CRepeatThreadFunction() = default;
    // 0 to go on; a non-zero result ends the loop when stop-on-result is set.
    virtual std::int32_t OnRepeat(std::uint32_t code) = 0;
};

template <int N>
class CRepeatThreadCallback {
public:
    virtual ~CRepeatThreadCallback() = default;
    virtual void OnThreadStart() = 0;
    virtual void OnThreadFinish() = 0;
};

template <int N>
class CRepeatThread : public detail::CSignalledThread<N, CRepeatThreadCallback<N>> {
public:
    CRepeatThread() : detail::CSignalledThread<N, CRepeatThreadCallback<N>>(L"repeat thread") {}
    ~CRepeatThread() override { this->Stop(); }

    void SetRepeatFunction(CRepeatThreadFunction<N>* function) { m_function = function; }
    void SetRepeatCallback(CRepeatThreadCallback<N>* callback) { this->SetCallback(callback); }

    std::uint32_t Start()
    {
        if (m_function == nullptr)
            return tarvell::sys::kErrInvalidParameter;
        return this->StartLoop();
    }

    // A new interval wakes the loop at once; a negative one is refused with 87.
    std::uint32_t SetInterval(std::int32_t ms)
    {
        if (ms < 0)
            return tarvell::sys::kErrInvalidParameter;
        if (m_interval.Exchange(ms) != ms)
            this->Wake();
        return tarvell::sys::kOk;
    }
    std::int32_t GetInterval() const { return m_interval.Get(); }

    void SetStopOnResult(bool stop)
    {
        if (m_stopOnResult.Exchange(stop) != stop)
            this->Wake();
    }
    bool GetStopOnResult() const { return m_stopOnResult.Get(); }

    void Run() override
    {
        std::uint32_t code = 0;
        while (this->WaitStep(static_cast<std::uint32_t>(m_interval.Get()), code)) {
            if (m_function == nullptr)
                continue;
            bool end = false;
            try {
                end = m_function->OnRepeat(code) != 0;
            } catch (...) {
                end = true;
            }
            if (detail::IsThreadObjectGone())
                return;
            if (end && m_stopOnResult.Get())
                break;
        }
    }

private:
    CRepeatThreadFunction<N>* m_function = nullptr;
    tarvell::sys::TLockedValue<std::int32_t> m_interval{3000};
    tarvell::sys::TLockedValue<bool> m_stopOnResult{false};
};

} // namespace tarvell::thread
