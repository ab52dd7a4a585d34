#pragma once
#include "core/sys/result.h"

namespace tarvell::mail {

// Told when a send has ended, on the mail thread; not for a stopped send.
class CEmailSenderCallback {
public:
    virtual ~CEmailSenderCallback() = default;
    virtual void OnSendComplete(const TResult* result) = 0;
};

} // namespace tarvell::mail
