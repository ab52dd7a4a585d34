#pragma once
// A periodic tick behind an interface, so that tests drive a countdown tick by
// tick instead of waiting for it. User-interface thread only.
#include <QObject>
#include <QTimer>

namespace apputil {

class CTickTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CTickTimer() override = default;

    virtual void Start(int periodMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;

signals:
    void Tick();
};

// The real one, over QTimer.
class CQtTickTimer : public CTickTimer {
    Q_OBJECT
public:
    explicit CQtTickTimer(QObject* parent = nullptr);

    void Start(int periodMs) override;
    void Stop() override;
    bool IsActive() const override;

private:
    QTimer m_timer;
};

} // namespace apputil
