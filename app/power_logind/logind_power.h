#pragma once
// The power-off through systemd-logind on the system bus
// (org.freedesktop.login1.Manager: CanPowerOff, PowerOff with interactive
// authorization). Every call is asynchronous; answers arrive through the Qt
// event loop of the thread that asked, which must run one.
//
// CanPowerOff: "yes" and "challenge" give 0, "no", "na" and any other answer
// 5; no bus or no logind 1805. PowerOff: 0 when logind took the request; a
// refusal 5; no bus or no logind 1805.
#include <QDBusMessage>
#include <QObject>

#include "app/power/system_power.h"

namespace apputil {

class CLogindPower : public QObject, public CSystemPower {
    Q_OBJECT
public:
    explicit CLogindPower(QObject* parent = nullptr);
    ~CLogindPower() override;

    void CanPowerOff(TDone done) override;
    void PowerOff(TDone done) override;

    // The method calls as they go to logind.
    static QDBusMessage MakeCanPowerOffCall();
    static QDBusMessage MakePowerOffCall();
    // The code of a CanPowerOff answer.
    static std::uint32_t CodeOfAnswer(const QString& answer);

private:
    void Call(QDBusMessage message, bool isQuery, TDone done);
};

} // namespace apputil
