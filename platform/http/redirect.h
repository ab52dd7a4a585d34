#pragma once
// The redirect decision: from a final-looking answer, the URL it answered
// and the request's policy, the next step. Pure (curl's URL parser only).
#include <cstdint>
#include <string>

#include "platform/http/response_head.h"

namespace tarvell::platform::http::detail {

struct TRedirectPolicy {
    std::uint32_t policy = 1;        // kRedirectPolicy...
    std::uint32_t maxRedirects = 10;
    std::uint32_t followed = 0;      // redirects followed so far
    bool uploadsBody = false;        // a 307/308 cannot replay a streamed body
};

struct TRedirectStep {
    enum class EKind {
        Final,   // the answer is the response
        Follow,  // go to target
        Fail,    // the request ends with error
    };
    EKind kind = EKind::Final;
    std::string target;
    int status = 0;
    std::uint32_t error = 0;
};

// A redirect to a scheme other than http and https fails with 12005 (no
// retry can fetch it); one past the limit with 12156. With the default
// policy an https answer that points to http is itself the response.
TRedirectStep DecideRedirect(const TResponse& answer, const std::string& url, const TRedirectPolicy& policy);

} // namespace tarvell::platform::http::detail
