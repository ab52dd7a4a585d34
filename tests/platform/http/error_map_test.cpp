// The curl-to-WinHTTP table, one row per check, and the numbers the engine's
// fatal/retryable split depends on.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <set>

#include "platform/http/curl_error_map.h"
#include "platform/http/http_api.h"

namespace tarvell::platform::http {
namespace {

// One check: a curl result code and the WinHTTP-style number MapCurlError must return for it.
struct TRow {
    CURLcode curl;
    std::uint32_t win;
};

// Written out again here on purpose: a change to the table must be a change
// to this list too.
const TRow kRows[] = {
    {CURLE_OK, 0},
    {CURLE_UNSUPPORTED_PROTOCOL, 12006},
    {CURLE_FAILED_INIT, 12004},
    {CURLE_URL_MALFORMAT, 12005},
    {CURLE_NOT_BUILT_IN, 12004},
    {CURLE_COULDNT_RESOLVE_PROXY, 12007},
    {CURLE_COULDNT_RESOLVE_HOST, 12007},
    {CURLE_COULDNT_CONNECT, 12029},
    {CURLE_WEIRD_SERVER_REPLY, 12152},
    {CURLE_HTTP2, 12152},
    {CURLE_PARTIAL_FILE, 12030},
    {CURLE_HTTP_RETURNED_ERROR, 12152},
    {CURLE_WRITE_ERROR, 12004},
    {CURLE_UPLOAD_FAILED, 12030},
    {CURLE_READ_ERROR, 12004},
    {CURLE_OUT_OF_MEMORY, 8},
    {CURLE_OPERATION_TIMEDOUT, 12002},
    {CURLE_RANGE_ERROR, 12152},
    {CURLE_SSL_CONNECT_ERROR, 12175},
    {CURLE_BAD_DOWNLOAD_RESUME, 12152},
    {CURLE_ABORTED_BY_CALLBACK, 12017},
    {CURLE_BAD_FUNCTION_ARGUMENT, 87},
    {CURLE_INTERFACE_FAILED, 12029},
    {CURLE_TOO_MANY_REDIRECTS, 12156},
    {CURLE_UNKNOWN_OPTION, 12009},
    {CURLE_GOT_NOTHING, 12152},
    {CURLE_SSL_ENGINE_NOTFOUND, 12175},
    {CURLE_SSL_ENGINE_SETFAILED, 12175},
    {CURLE_SEND_ERROR, 12030},
    {CURLE_RECV_ERROR, 12030},
    {CURLE_SSL_CERTPROBLEM, 12175},
    {CURLE_SSL_CIPHER, 12175},
    {CURLE_PEER_FAILED_VERIFICATION, 12175},
    {CURLE_BAD_CONTENT_ENCODING, 12152},
    {CURLE_FILESIZE_EXCEEDED, 12152},
    {CURLE_SEND_FAIL_REWIND, 12030},
    {CURLE_SSL_ENGINE_INITFAILED, 12175},
    {CURLE_LOGIN_DENIED, 12015},
    {CURLE_SSL_CACERT_BADFILE, 12175},
    {CURLE_SSL_SHUTDOWN_FAILED, 12175},
    {CURLE_AGAIN, 12030},
    {CURLE_SSL_CRL_BADFILE, 12175},
    {CURLE_SSL_ISSUER_ERROR, 12175},
    {CURLE_RECURSIVE_API_CALL, 12004},
    {CURLE_AUTH_ERROR, 12015},
    {CURLE_PROXY, 12029},
    {CURLE_SSL_CLIENTCERT, 12175},
    {CURLE_UNRECOVERABLE_POLL, 12004},
    {CURLE_FUNCTION_NOT_FOUND, 12004},
    {CURLE_HTTP_POST_ERROR, 12004},
    {CURLE_SETOPT_OPTION_SYNTAX, 12004},
    {CURLE_USE_SSL_FAILED, 12175},
    {CURLE_NO_CONNECTION_AVAILABLE, 12029},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, 12175},
    {CURLE_SSL_INVALIDCERTSTATUS, 12175},
    {CURLE_HTTP2_STREAM, 12030},
    {CURLE_HTTP3, 12030},
    {CURLE_QUIC_CONNECT_ERROR, 12029},
};

// Parameterised over kRows, so each row runs, and fails, as its own test.
class CurlErrorMapTest : public ::testing::TestWithParam<TRow> {};

TEST_P(CurlErrorMapTest, MapsToItsWinHttpNumber)
{
    // The curl_easy_strerror text follows a failure, so the report names the curl error and not
    // just its number.
    EXPECT_EQ(MapCurlError(GetParam().curl), GetParam().win) << curl_easy_strerror(GetParam().curl);
}

// Each instance is named from the row's numeric curl code, e.g. CURLE_OK (0) gives "curl0"; the
// codes in kRows differ, so the names do too.
INSTANTIATE_TEST_SUITE_P(EveryRow, CurlErrorMapTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return "curl" + std::to_string(int(info.param.curl)); });

// Every row of kRows is already checked by the test above; with equal sizes and no code repeated
// in the table, the table has no room for a row the list lacks.
TEST(CurlErrorMap, TableAndListAgreeAndCodesAreUnique)
{
    const auto table = GetCurlErrorMap();
    EXPECT_EQ(table.size(), std::size(kRows));
    std::set<int> seen;
    // insert's second member is false when the code was seen before; the code is streamed so the
    // repeated one is named.
    for (const auto& e : table)
        EXPECT_TRUE(seen.insert(e.curlCode).second) << e.curlCode;
}

// Codes outside the table, one far past curl's range and one negative, fall back to
// kErrInternalError instead of matching some row.
TEST(CurlErrorMap, CodesMissingFromTheTableAreInternalErrors)
{
    EXPECT_EQ(MapCurlError(9999), kErrInternalError);
    EXPECT_EQ(MapCurlError(-1), kErrInternalError);
}

} // namespace
} // namespace tarvell::platform::http
