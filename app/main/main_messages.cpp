/*
 * Registers the private event type once, on first use, and reuses it.
 */
#include "app/main/main_messages.h"

namespace mainmsg {

QEvent::Type CMainWindowMessage::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace mainmsg
