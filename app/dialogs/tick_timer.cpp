/*
 * Implements the tick source with a member QTimer whose timeout is forwarded as Tick; Start, Stop
 * and IsActive pass straight through to that timer.
 */
#include "app/dialogs/tick_timer.h"

namespace apputil {

CQtTickTimer::CQtTickTimer(QObject* parent) : CTickTimer(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &CTickTimer::Tick);
}

void CQtTickTimer::Start(int periodMs) { m_timer.start(periodMs); }

void CQtTickTimer::Stop() { m_timer.stop(); }

bool CQtTickTimer::IsActive() const { return m_timer.isActive(); }

} // namespace apputil
