/*
 * Runs the two-step power-off, check and then request, through CSystemPower, logging each failure
 * and passing its code to the caller's callback. Each asynchronous answer first checks a weak copy
 * of m_alive. Answers that arrive after the handler is destroyed therefore return without touching
 * it.
 */
#include "app/power/privileges_handler.h"

#include <utility>

#include "core/logger/log_record.h"
#include "core/sys/result.h"
#include "localisation/errors/err_msg_builder.h"

namespace apputil {

using tarvell::errhlp::FormatSystemError;
using tarvell::logger::LogError;

CPrivilegesHandler::CPrivilegesHandler(CSystemPower* power, tarvell::logger::CLoggerBase* logger)
    : m_power(power), m_logger(logger), m_alive(std::make_shared<int>(0))
{
}

CPrivilegesHandler::~CPrivilegesHandler() = default;

void CPrivilegesHandler::ShutdownSystem(std::function<void()> beforePowerOff,
                                        std::function<void(std::uint32_t)> finished)
{
    auto report = [finished](std::uint32_t code) {
        if (finished)
            finished(code);
    };
    // Without a power service the sequence fails at once, inside the call, with the
    // invalid-parameter code.
    if (m_power == nullptr) {
        LogError(m_logger) << L"Failed to open 'Privileges Handler'. "
                           << FormatSystemError(tarvell::sys::kErrInvalidParameter);
        report(tarvell::sys::kErrInvalidParameter);
        return;
    }
    // Destroying the handler frees m_alive, so both answer lambdas then see this weak copy
    // expired. The second answer checks again because the handler can be destroyed between the two
    // answers.
    std::weak_ptr<int> alive = m_alive;
    m_power->CanPowerOff([this, alive, beforePowerOff = std::move(beforePowerOff), report](std::uint32_t code) {
        if (alive.expired())
            return;
        if (code != 0) {
            // 1805: no service to ask; anything else: the user may not.
            if (code == tarvell::sys::kErrNoHandler)
                LogError(m_logger) << L"Failed to find the specific privilege. " << FormatSystemError(code);
            else
                LogError(m_logger) << L"Failed to assign the specific privilege. " << FormatSystemError(code);
            report(code);
            return;
        }
        if (beforePowerOff)
            beforePowerOff();
        m_power->PowerOff([this, alive, report](std::uint32_t result) {
            if (alive.expired())
                return;
            if (result != 0)
                LogError(m_logger) << L"'InitiateSystemShutdown' failed. " << FormatSystemError(result);
            // Here 0 means the power-off request was taken, not that the machine is already off.
            report(result);
        });
    });
}

} // namespace apputil
