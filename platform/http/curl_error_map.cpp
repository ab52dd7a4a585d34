/*
 * Maps curl result codes to the layer's kErr numbers through one table, which GetCurlErrorMap also
 * exposes. MapCurlError searches the table from the start and returns the first match. A code that
 * is not listed maps to kErrInternalError.
 */
#include "platform/http/curl_error_map.h"

#include <curl/curl.h>

#include "platform/http/http_api.h"

namespace tarvell::platform::http {

namespace {

// Each curl code appears once. TLS codes map to the secure failure, broken transfers to the
// connection error, and odd answers to the invalid server response. Misuse of the library maps to
// the internal error.
constexpr TCurlErrorMapEntry kMap[] = {
    {CURLE_OK, kErrSuccess},
    {CURLE_UNSUPPORTED_PROTOCOL, kErrUnrecognizedScheme},
    {CURLE_FAILED_INIT, kErrInternalError},
    {CURLE_URL_MALFORMAT, kErrInvalidUrl},
    {CURLE_NOT_BUILT_IN, kErrInternalError},
    {CURLE_COULDNT_RESOLVE_PROXY, kErrNameNotResolved},
    {CURLE_COULDNT_RESOLVE_HOST, kErrNameNotResolved},
    {CURLE_COULDNT_CONNECT, kErrCannotConnect},
    {CURLE_WEIRD_SERVER_REPLY, kErrInvalidServerResponse},
    {CURLE_HTTP2, kErrInvalidServerResponse},
    {CURLE_PARTIAL_FILE, kErrConnectionError},
    {CURLE_HTTP_RETURNED_ERROR, kErrInvalidServerResponse},
    {CURLE_WRITE_ERROR, kErrInternalError},
    {CURLE_UPLOAD_FAILED, kErrConnectionError},
    {CURLE_READ_ERROR, kErrInternalError},
    {CURLE_OUT_OF_MEMORY, kErrNotEnoughMemory},
    {CURLE_OPERATION_TIMEDOUT, kErrTimeout},
    {CURLE_RANGE_ERROR, kErrInvalidServerResponse},
    {CURLE_SSL_CONNECT_ERROR, kErrSecureFailure},
    {CURLE_BAD_DOWNLOAD_RESUME, kErrInvalidServerResponse},
    {CURLE_ABORTED_BY_CALLBACK, kErrOperationCancelled},
    {CURLE_BAD_FUNCTION_ARGUMENT, kErrInvalidParameter},
    {CURLE_INTERFACE_FAILED, kErrCannotConnect},
    {CURLE_TOO_MANY_REDIRECTS, kErrRedirectFailed},
    {CURLE_UNKNOWN_OPTION, kErrInvalidOption},
    {CURLE_GOT_NOTHING, kErrInvalidServerResponse},
    {CURLE_SSL_ENGINE_NOTFOUND, kErrSecureFailure},
    {CURLE_SSL_ENGINE_SETFAILED, kErrSecureFailure},
    {CURLE_SEND_ERROR, kErrConnectionError},
    {CURLE_RECV_ERROR, kErrConnectionError},
    {CURLE_SSL_CERTPROBLEM, kErrSecureFailure},
    {CURLE_SSL_CIPHER, kErrSecureFailure},
    {CURLE_PEER_FAILED_VERIFICATION, kErrSecureFailure},
    {CURLE_BAD_CONTENT_ENCODING, kErrInvalidServerResponse},
    {CURLE_FILESIZE_EXCEEDED, kErrInvalidServerResponse},
    {CURLE_SEND_FAIL_REWIND, kErrConnectionError},
    {CURLE_SSL_ENGINE_INITFAILED, kErrSecureFailure},
    {CURLE_LOGIN_DENIED, kErrLoginFailure},
    {CURLE_SSL_CACERT_BADFILE, kErrSecureFailure},
    {CURLE_SSL_SHUTDOWN_FAILED, kErrSecureFailure},
    {CURLE_AGAIN, kErrConnectionError},
    {CURLE_SSL_CRL_BADFILE, kErrSecureFailure},
    {CURLE_SSL_ISSUER_ERROR, kErrSecureFailure},
    {CURLE_RECURSIVE_API_CALL, kErrInternalError},
    {CURLE_AUTH_ERROR, kErrLoginFailure},
    {CURLE_PROXY, kErrCannotConnect},
    {CURLE_SSL_CLIENTCERT, kErrSecureFailure},
    {CURLE_UNRECOVERABLE_POLL, kErrInternalError},
    {CURLE_FUNCTION_NOT_FOUND, kErrInternalError},
    {CURLE_HTTP_POST_ERROR, kErrInternalError},
    {CURLE_SETOPT_OPTION_SYNTAX, kErrInternalError},
    {CURLE_USE_SSL_FAILED, kErrSecureFailure},
    {CURLE_NO_CONNECTION_AVAILABLE, kErrCannotConnect},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kErrSecureFailure},
    {CURLE_SSL_INVALIDCERTSTATUS, kErrSecureFailure},
    {CURLE_HTTP2_STREAM, kErrConnectionError},
    {CURLE_HTTP3, kErrConnectionError},
    {CURLE_QUIC_CONNECT_ERROR, kErrCannotConnect},
};

} // namespace

// The span refers to the static table itself, which lives for the whole program.
std::span<const TCurlErrorMapEntry> GetCurlErrorMap()
{
    return kMap;
}

// CURLE_OK gives kErrSuccess. Any value not in the table, including negative ones, falls to the
// internal error below.
std::uint32_t MapCurlError(int curlCode)
{
    for (const auto& e : kMap) {
        if (e.curlCode == curlCode)
            return e.winHttpError;
    }
    return kErrInternalError;
}

} // namespace tarvell::platform::http
