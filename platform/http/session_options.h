#pragma once
// What a session starts from: its time-outs and the certificates it trusts.
// The program opens sessions with the built-in values (Open). Tests pass
// their own, to time out fast or to trust a throwaway certificate
// authority: to one session (Open with a record), or as the start values of
// every session opened afterwards, for code that opens its own sessions.
#include <string>
#include <string_view>

#include "platform/http/http_api.h"

namespace tarvell::platform::http {

struct TSessionOptions {
    // Milliseconds; 0 or -1 = no limit. Values as in SetTimeouts.
    int resolveMs = 0;
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    // A PEM file of certificates trusted in place of the system's store;
    // empty = the system's store.
    std::string caFile;
};

// Open with the given record in place of the process-wide start values.
HINTERNET Open(std::wstring_view agent, std::uint32_t accessType, std::wstring_view proxyName,
               std::wstring_view proxyBypass, const TSessionOptions& options);

// The start values of sessions opened afterwards, from any thread.
void SetSessionDefaults(const TSessionOptions& options);
TSessionOptions GetSessionDefaults();
// Back to the built-in values.
void ResetSessionDefaults();

} // namespace tarvell::platform::http
