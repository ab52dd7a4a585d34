#pragma once
// The one table that turns curl's result codes into the WinHTTP numbers the
// engine reports and tests for fatal/retryable (name not resolved and TLS
// failures are fatal; refused, reset and timed-out connections are not).
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvell::platform::http {

struct TCurlErrorMapEntry {
    int curlCode;                 // CURLcode
    std::uint32_t winHttpError;   // kErr... of http_api.h
};

// Every CURLcode the layer can meet; codes missing from it map to 12004.
std::span<const TCurlErrorMapEntry> GetCurlErrorMap();
std::uint32_t MapCurlError(int curlCode);

} // namespace tarvell::platform::http
