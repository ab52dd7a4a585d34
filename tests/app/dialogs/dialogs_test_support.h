#pragma once
// Shared pieces of the dialog tests: a tick source driven by the test, a
// power service that answers when the test says so, and a clipboard that
// records.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialogs/tick_timer.h"
#include "app/power/system_power.h"
#include "core/util/sys_utils.h"

namespace dialogs_test {

// Ticks only when the test fires it; or, with autoFire, once per event-loop
// turn while started (for dialogs run with exec()).
class CFakeTickTimer : public apputil::CTickTimer {
public:
    explicit CFakeTickTimer(bool autoFire = false) : m_autoFire(autoFire) {}

    void Start(int periodMs) override
    {
        m_period = periodMs;
        m_active = true;
        ++m_starts;
        if (m_autoFire)
            QueueTick();
    }
    void Stop() override { m_active = false; }
    bool IsActive() const override { return m_active; }

    void Fire() { emit Tick(); }
    int Period() const { return m_period; }
    int Starts() const { return m_starts; }

private:
    void QueueTick()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_active)
                    return;
                emit Tick();
                QueueTick();
            },
            Qt::QueuedConnection);
    }

    bool m_autoFire;
    bool m_active = false;
    int m_period = 0;
    int m_starts = 0;
};

// Records the calls; answers when the test calls Answer..., or at once
// (queued) with preset codes.
class CFakePower : public apputil::CSystemPower {
public:
    struct TCall {
        std::string method; // "CanPowerOff" or "PowerOff"
    };

    void CanPowerOff(TDone done) override { Record("CanPowerOff", std::move(done), m_canCode); }
    void PowerOff(TDone done) override { Record("PowerOff", std::move(done), m_offCode); }

    // Codes to answer with automatically (queued); -1 keeps the answer for
    // AnswerNext.
    void SetAutoAnswers(std::int64_t canCode, std::int64_t offCode)
    {
        m_canCode = canCode;
        m_offCode = offCode;
    }
    void AnswerNext(std::uint32_t code)
    {
        TDone done = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        done(code);
    }
    std::size_t PendingCount() const { return m_pending.size(); }
    const std::vector<std::string>& Calls() const { return m_calls; }
    // A hook run at every call (to record the order against other events).
    std::function<void(const std::string&)> onCall;

private:
    void Record(const char* method, TDone done, std::int64_t autoCode)
    {
        m_calls.emplace_back(method);
        if (onCall)
            onCall(method);
        if (autoCode >= 0) {
            auto* app = QCoreApplication::instance();
            QMetaObject::invokeMethod(
                app, [done = std::move(done), autoCode] { done(static_cast<std::uint32_t>(autoCode)); },
                Qt::QueuedConnection);
            return;
        }
        m_pending.push_back(std::move(done));
    }

    std::int64_t m_canCode = -1;
    std::int64_t m_offCode = -1;
    std::vector<TDone> m_pending;
    std::vector<std::string> m_calls;
};

class CFakeClipboard : public tarvell::util::CClipboard {
public:
    std::uint32_t GetText(std::wstring& text) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_has)
            return 1805;
        text = m_text;
        return 0;
    }
    std::uint32_t SetText(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_text = text;
        m_has = true;
        ++m_sets;
        return 0;
    }
    int Sets() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_sets;
    }
    std::wstring Text() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::wstring m_text;
    bool m_has = false;
    int m_sets = 0;
};

} // namespace dialogs_test
