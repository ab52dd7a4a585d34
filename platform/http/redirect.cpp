#include "platform/http/redirect.h"

#include <curl/curl.h>

#include "platform/http/http_api.h"
#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

namespace {

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

TRedirectStep DecideRedirect(const TResponse& answer, const std::string& url, const TRedirectPolicy& policy)
{
    TRedirectStep step;
    const std::string* location = answer.Find("Location", 0);
    if (!IsRedirectStatus(answer.status) || location == nullptr || policy.policy == kRedirectPolicyNever ||
        ((answer.status == 307 || answer.status == 308) && policy.uploadsBody))
        return step;
    CURLU* u = curl_url();
    char* target = nullptr;
    char* scheme = nullptr;
    const bool parsed = u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                        curl_url_set(u, CURLUPART_URL, EncodeTarget(*location).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                            CURLUE_OK &&
                        curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
                        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                        curl_url_get(u, CURLUPART_URL, &target, 0) == CURLUE_OK;
    if (parsed) {
        const std::string s = Lower(scheme);
        if (s != "http" && s != "https") {
            step.kind = TRedirectStep::EKind::Fail;
            step.error = kErrInvalidUrl;
        } else if (policy.policy == kRedirectPolicyDisallowHttpsToHttp && IsSecureUrl(url) && s == "http") {
            // the redirect answer itself is the response
        } else if (policy.followed >= policy.maxRedirects) {
            step.kind = TRedirectStep::EKind::Fail;
            step.error = kErrRedirectFailed;
        } else {
            step.kind = TRedirectStep::EKind::Follow;
            step.target = target;
            step.status = answer.status;
        }
    }
    curl_free(target);
    curl_free(scheme);
    if (u)
        curl_url_cleanup(u);
    return step;
}

} // namespace tarvell::platform::http::detail
