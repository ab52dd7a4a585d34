#pragma once
// The login schemes a 401's or 407's challenge offers, read as curl reads
// them, so that what the layer reports and what curl answers agree. Pure.
#include <cstdint>
#include <string_view>

#include "platform/http/response_head.h"

namespace tarvell::platform::http::detail {

struct TOfferedSchemes {
    std::uint32_t all = 0;    // kAuthScheme* bits
    std::uint32_t first = 0;  // the first one named; 0 when none
};

// In every header line of the name, a scheme's name at the start or after a
// comma, followed by the end, a comma or white space. Passport's name is
// known by its start ("Passport1.4"); curl knows no Passport.
TOfferedSchemes OfferedSchemes(const TResponse& head, std::string_view header);

// The curl scheme bits (CURLAUTH_*) of kAuthScheme* bits; Passport has none.
long CurlSchemes(std::uint32_t schemes);

} // namespace tarvell::platform::http::detail
