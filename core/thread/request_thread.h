#pragma once
// A worker that waits for a stop or a request and hands each request code to
// its function on its own thread. Request may be called from any thread.
#include "core/thread/signalled_thread.h"

namespace tarvell::thread {

template <int N>
class CRequestThreadFunction {
public:
    virtual ~CRequestThreadFunction() = default;
    virtual void OnRequest(std::uint32_t code) = 0;
};

template <int N>
class CRequestThreadCallback {
public:
    virtual ~CRequestThreadCallback() = default;
    virtual void OnThreadStart() = 0;
    virtual void OnThreadFinish() = 0;
};

template <int N>
class CRequestThread : public detail::CSignalledThread<N, CRequestThreadCallback<N>> {
public:
    CRequestThread() : detail::CSignalledThread<N, CRequestThreadCallback<N>>(L"request thread") {}
    ~CRequestThread() override { this->Stop(); }

    void SetRequestFunction(CRequestThreadFunction<N>* function) { m_function = function; }
    void SetRequestCallback(CRequestThreadCallback<N>* callback) { this->SetCallback(callback); }

    // 87 without a request function, 170 while running, else the start status.
    std::uint32_t Start()
    {
        if (m_function == nullptr)
            return tarvell::sys::kErrInvalidParameter;
        return this->StartLoop();
    }

    void Run() override
    {
        std::uint32_t code = 0;
        while (this->WaitStep(tarvell::platform::kWaitInfinite, code)) {
            if (m_function == nullptr)
                continue;
            try {
                m_function->OnRequest(code);
            } catch (...) {
            }
            if (detail::IsThreadObjectGone())
                return;
        }
    }

private:
    CRequestThreadFunction<N>* m_function = nullptr;
};

} // namespace tarvell::thread
