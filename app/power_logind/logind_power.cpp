/*
 * Implements CSystemPower over D-Bus by calling logind's CanPowerOff and PowerOff asynchronously
 * on the system bus. Call sends the prepared message, and a watcher owned by this object turns the
 * reply into 0, 5 or 1805 and hands it to done. Query replies are graded by CodeOfAnswer and
 * errors by CodeOfError. Both the watcher and the queued fallback use this object as their
 * context, so destroying it drops answers still pending.
 */
#include "app/power_logind/logind_power.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QString>

#include <limits>

#include "core/sys/result.h"

namespace apputil {

namespace {

constexpr std::uint32_t kRefused = 5; // ERROR_ACCESS_DENIED

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

std::uint32_t CodeOfError(const QDBusError& error)
{
    // Errors meaning nothing could be asked (no bus, service, object, interface or method, or no
    // reply) give 1805. Any other error counts as a refusal.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return tarvell::sys::kErrNoHandler;
    default:
        return kRefused; // access denied, authorization refused or cancelled, inhibited...
    }
}

} // namespace

std::uint32_t CLogindPower::CodeOfAnswer(const QString& answer)
{
    // "challenge" counts as allowed because the power-off itself may prompt for a password.
    if (answer == QLatin1String("yes") || answer == QLatin1String("challenge"))
        return 0;
    return kRefused;
}

CLogindPower::CLogindPower(QObject* parent) : QObject(parent) {}

CLogindPower::~CLogindPower() = default;

QDBusMessage CLogindPower::MakeCanPowerOffCall()
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CanPowerOff"));
}

QDBusMessage CLogindPower::MakePowerOffCall()
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("PowerOff"));
    message << true; // interactive: polkit may ask for a password; never a forced power-off
    message.setInteractiveAuthorizationAllowed(true);
    return message;
}

void CLogindPower::CanPowerOff(TDone done) { Call(MakeCanPowerOffCall(), true, std::move(done)); }

void CLogindPower::PowerOff(TDone done) { Call(MakePowerOffCall(), false, std::move(done)); }

void CLogindPower::Call(QDBusMessage message, bool isQuery, TDone done)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // Answer later, as a bus would: callers never hear inside their call.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(tarvell::sys::kErrNoHandler); }, Qt::QueuedConnection);
        return;
    }
    // No time limit: an authentication prompt may stay open for long.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, std::numeric_limits<int>::max()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done), isQuery](QDBusPendingCallWatcher* w) {
                // The watcher is still emitting this signal, so it is deleted later rather than at
                // once.
                w->deleteLater();
                if (w->isError()) {
                    done(CodeOfError(w->error()));
                    return;
                }
                // PowerOff replies carry no value; success alone means the request was taken.
                if (!isQuery) {
                    done(0);
                    return;
                }
                // A CanPowerOff reply carries one string such as "yes" or "na".
                const QDBusPendingReply<QString> reply = *w;
                done(CodeOfAnswer(reply.argumentAt<0>()));
            });
}

} // namespace apputil
