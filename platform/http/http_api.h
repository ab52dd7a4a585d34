#pragma once
// The request layer the download engine talks to: WinHTTP's steps over libcurl.
//
// Contract
// - Handles are opaque numbers kept in a process-wide table: session (Open),
//   connection (Connect) and request (OpenRequest). A closed or unknown handle
//   is refused with 6 and never touched again.
// - Every call returns true on success, or false with the reason in
//   GetLastError() (a WinHTTP/Win32 number, kept per thread). Nothing throws.
// - A request is driven on the thread that calls its steps: one curl easy
//   handle inside the request's own multi handle, pumped only inside the calls
//   SendRequest, WriteData, ReceiveResponse, QueryDataAvailable and ReadData.
//   One request is meant for one thread at a time; concurrent calls on the
//   same request are serialised.
// - CloseHandle may come from any thread. Closing a request (or its
//   connection or session) wakes a blocked step on that request, which then
//   fails with 12017 within milliseconds. The last holder frees the handle.
// - Body data is held in the layer only up to a bounded amount; the transfer
//   is paused until the caller reads.
//
// Steps in order: Open -> Connect -> OpenRequest -> AddRequestHeaders /
// SetOption / SetTimeouts / SetCredentials -> SendRequest -> WriteData (body)
// -> ReceiveResponse -> QueryHeaders -> QueryDataAvailable / ReadData ->
// CloseHandle. SendRequest may be called again on the same request: it starts
// the request over (used for retries after a time-out).
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvell::platform::http {

struct THttpHandle_;
using HINTERNET = THttpHandle_*;

// ---------------------------------------------------------------- errors
inline constexpr std::uint32_t kErrSuccess = 0;
inline constexpr std::uint32_t kErrInvalidHandle = 6;
inline constexpr std::uint32_t kErrNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrInvalidParameter = 87;
inline constexpr std::uint32_t kErrInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrTimeout = 12002;
inline constexpr std::uint32_t kErrInternalError = 12004;
inline constexpr std::uint32_t kErrInvalidUrl = 12005;
inline constexpr std::uint32_t kErrUnrecognizedScheme = 12006;
inline constexpr std::uint32_t kErrNameNotResolved = 12007;
inline constexpr std::uint32_t kErrInvalidOption = 12009;
inline constexpr std::uint32_t kErrOptionNotSettable = 12011;
inline constexpr std::uint32_t kErrLoginFailure = 12015;
inline constexpr std::uint32_t kErrOperationCancelled = 12017;
inline constexpr std::uint32_t kErrIncorrectHandleType = 12018;
inline constexpr std::uint32_t kErrIncorrectHandleState = 12019;
inline constexpr std::uint32_t kErrCannotConnect = 12029;
inline constexpr std::uint32_t kErrConnectionError = 12030;
inline constexpr std::uint32_t kErrHeaderNotFound = 12150;
inline constexpr std::uint32_t kErrInvalidServerResponse = 12152;
inline constexpr std::uint32_t kErrInvalidHeader = 12153;
inline constexpr std::uint32_t kErrInvalidQueryRequest = 12154;
inline constexpr std::uint32_t kErrHeaderAlreadyExists = 12155;
inline constexpr std::uint32_t kErrRedirectFailed = 12156;
inline constexpr std::uint32_t kErrSecureFailure = 12175;

// The reason of the last failed call on this thread (0 after a success).
std::uint32_t GetLastError();

// ---------------------------------------------------------------- Open
// The environment's proxy, chosen per address (again after a redirect):
// https_proxy for https, http_proxy for http, all_proxy for either when that
// is unset; a socks4/socks4a/socks5/socks5h:// value is that kind of proxy;
// no_proxy lists the hosts that go direct. A value of another kind, without
// a host, with a control character in its host or its decoded login, or with
// a port outside 1 to 65535 is not used: the addresses it would serve go
// direct, and it is reported on the standard error once.
// A login written in a value ("http://user:password@host:port") goes to that
// value's proxy only; a login set on the request goes to whichever proxy
// serves it. ReadProxyVariables (system_proxy.h) lists what is read.
inline constexpr std::uint32_t kAccessTypeDefaultProxy = 0;
inline constexpr std::uint32_t kAccessTypeNoProxy = 1;       // direct, whatever the environment says
inline constexpr std::uint32_t kAccessTypeNamedProxy = 3;    // the given "host:port" for every address

// agent: the User-Agent. proxyName: "host:port" (port 80 when missing) for
// kAccessTypeNamedProxy, else ignored. proxyBypass: comma-separated hosts that
// skip the named proxy; empty = none.
HINTERNET Open(std::wstring_view agent, std::uint32_t accessType,
               std::wstring_view proxyName = {}, std::wstring_view proxyBypass = {});

// ---------------------------------------------------------------- Connect
inline constexpr std::uint16_t kDefaultPort = 0;  // 80, or 443 for a secure request
inline constexpr std::uint16_t kDefaultHttpPort = 80;
inline constexpr std::uint16_t kDefaultHttpsPort = 443;

// host: a name or an address (IPv6 without brackets is accepted). Names that
// would change the meaning of the URL ('@', '/', white space ...) give 12005.
HINTERNET Connect(HINTERNET session, std::wstring_view host, std::uint16_t port);

// ---------------------------------------------------------------- OpenRequest
inline constexpr std::uint32_t kFlagSecure = 0x00800000;  // https

// verb: empty = "GET". object: path and query ("/a?b"); characters a URL may
// not hold (space, non-ASCII ...) are percent-encoded. version: empty or
// "HTTP/1.1" (the only version spoken). referrer: empty = none.
HINTERNET OpenRequest(HINTERNET connection, std::wstring_view verb, std::wstring_view object,
                      std::wstring_view version = {}, std::wstring_view referrer = {},
                      std::uint32_t flags = 0);

// ---------------------------------------------------------------- headers
inline constexpr std::uint32_t kAddHeaderAdd = 0x20000000;                  // add when missing (with Replace: add or replace)
inline constexpr std::uint32_t kAddHeaderAddIfNew = 0x10000000;             // add only when missing, else 12155
inline constexpr std::uint32_t kAddHeaderCoalesceWithComma = 0x40000000;    // join with ", " onto an existing one
inline constexpr std::uint32_t kAddHeaderCoalesce = kAddHeaderCoalesceWithComma;
inline constexpr std::uint32_t kAddHeaderCoalesceWithSemicolon = 0x01000000; // join with "; " onto an existing one
inline constexpr std::uint32_t kAddHeaderReplace = 0x80000000;              // replace an existing one; an empty value removes it

// headers: one or more "Name: value" lines separated by "\r\n" (a final
// "\r\n" is optional). A line without ':', a name that is not a token, or a
// value holding CR, LF or NUL is refused with 12153 and nothing is added.
// Without modifiers (0) each header is added as a new line. Replace alone on a
// missing header fails with 12150. Headers go out in the order they were
// added; adding "Name:" with Replace removes a header, including those the
// layer would add itself (Accept, User-Agent).
// Callers that join several values into one text must refuse CR and LF in
// each value themselves (or use AddRequestHeader), since "\r\n" inside a value
// would otherwise start a new header line.
bool AddRequestHeaders(HINTERNET request, std::wstring_view headers, std::uint32_t modifiers);
// One header; a name that is not a token or a value holding CR, LF or NUL: 12153.
bool AddRequestHeader(HINTERNET request, std::wstring_view name, std::wstring_view value,
                      std::uint32_t modifiers);

// ---------------------------------------------------------------- options
inline constexpr std::uint32_t kOptionConnectTimeout = 3;         // number, ms
inline constexpr std::uint32_t kOptionSendTimeout = 5;            // number, ms without progress
inline constexpr std::uint32_t kOptionReceiveTimeout = 6;         // number, ms without data
inline constexpr std::uint32_t kOptionReceiveResponseTimeout = 7; // number, ms until the headers (defaults to the receive time-out)
inline constexpr std::uint32_t kOptionUrl = 34;                   // query only: the current URL (after redirects)
inline constexpr std::uint32_t kOptionRedirectPolicy = 88;        // number, kRedirectPolicy...
inline constexpr std::uint32_t kOptionMaxRedirects = 89;          // number, default 10
inline constexpr std::uint32_t kOptionUsername = 0x1000;          // text, server user name
inline constexpr std::uint32_t kOptionPassword = 0x1001;          // text, server password
inline constexpr std::uint32_t kOptionProxyUsername = 0x1002;     // text (4098)
inline constexpr std::uint32_t kOptionProxyPassword = 0x1003;     // text (4099)

inline constexpr std::uint32_t kRedirectPolicyNever = 0;
inline constexpr std::uint32_t kRedirectPolicyDisallowHttpsToHttp = 1;  // the default
inline constexpr std::uint32_t kRedirectPolicyAlways = 2;

// Number options may be set on a session (inherited by connections and
// requests opened after it) or on a request. Text options only on a request.
// Unknown options: 12009; wrong handle: 12018; a user name or password (the
// server's or the proxy's) holding a control character
// (IsLoginControlCharacter): 87.
bool SetOption(HINTERNET handle, std::uint32_t option, std::uint32_t value);
bool SetOption(HINTERNET handle, std::uint32_t option, std::wstring_view value);
// kOptionUrl on a request; 12009 for other options.
bool QueryOption(HINTERNET handle, std::uint32_t option, std::wstring& value);

// Time-outs in milliseconds; 0 or -1 = wait without limit. resolve limits
// the name lookup (12002 when it passes); connect counts from the start.
// Defaults: resolve none, connect 60000, send 30000, receive 30000.
bool SetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs, int receiveMs);

// ---------------------------------------------------------------- credentials
// What no user name or password may hold, wherever it comes from (the
// options, SetCredentials, a login written in a proxy variable), nor the
// host of a proxy variable: a character below 0x20, or DEL. Digest quotes
// the user name as it is, so any of them would reach the login header, and
// a NUL would cut the text short.
constexpr bool IsLoginControlCharacter(char32_t c)
{
    return c < 0x20 || c == 0x7F;
}

inline constexpr std::uint32_t kAuthSchemeBasic = 0x00000001;
inline constexpr std::uint32_t kAuthSchemeNtlm = 0x00000002;
inline constexpr std::uint32_t kAuthSchemePassport = 0x00000004;
inline constexpr std::uint32_t kAuthSchemeDigest = 0x00000008;
inline constexpr std::uint32_t kAuthSchemeNegotiate = 0x00000010;
inline constexpr std::uint32_t kAuthTargetServer = 0;
inline constexpr std::uint32_t kAuthTargetProxy = 1;

// After a response with status 401 or 407: the schemes the challenge offers,
// the first (preferred) one and the target. Before a response: 12019; with
// another status: 12150.
bool QueryAuthSchemes(HINTERNET request, std::uint32_t* supportedSchemes, std::uint32_t* firstScheme,
                      std::uint32_t* authTarget);
// Credentials for the next SendRequest of this request. Passport is refused
// (87), and so is a user name or password holding a control character
// (IsLoginControlCharacter), for the server as for the proxy.
bool SetCredentials(HINTERNET request, std::uint32_t authTarget, std::uint32_t authScheme,
                    std::wstring_view user, std::wstring_view password);

// ---------------------------------------------------------------- send / receive
// Connects (through the proxy when there is one) and hands the request to the
// server. Fails with the connection's error (12007, 12029, 12002, 12175 ...);
// a proxy's answer to CONNECT that is too large fails with 12152, as a
// server's head does.
// headers: extra "Name: value" lines, added as AddRequestHeaders(..., Add|Replace).
// optional: body bytes sent right away. totalLength: the whole body (optional
// data plus what WriteData will give); 0 = no body.
bool SendRequest(HINTERNET request, std::wstring_view headers = {}, const void* optional = nullptr,
                 std::uint32_t optionalLength = 0, std::uint64_t totalLength = 0);
// Body bytes after SendRequest; blocks until the layer has taken them all.
bool WriteData(HINTERNET request, const void* data, std::uint32_t length, std::uint32_t* written);
// Waits for the final response's headers (redirects followed per policy).
// A response whose status is 401 or 407 is a final response; with a proxy
// login set and no scheme given, the layer answers the proxy's challenge
// itself with the strongest scheme it offers that uses the login (Digest,
// NTLM, Basic), or with Negotiate and the machine's ticket where the proxy
// offers Negotiate alone (a request with a body, which cannot be sent
// twice, gives Basic at once). NTLM answers a login beyond ASCII only where
// the user name is ASCII and the password has a Latin-1 form, and is left
// out otherwise; the same holds for a server's NTLM login. A challenge that
// no scheme answers is the response, and so is the one that follows
// four answered ones (its body is not kept). A proxy that closes
// its connection after a 407 to CONNECT gets the login once more, on a new
// connection. A proxy that refuses an https
// tunnel other than with 407 fails with 12015 (not worth a retry); its answer
// stays readable through QueryHeaders. A head that is too large or announces
// a body length that cannot be told (two different Content-Length values, or
// one that is not a number below 2^63) fails with 12152. A redirect to a
// scheme other than http and https fails with 12005.
bool ReceiveResponse(HINTERNET request);
// True when the last SendRequest or ReceiveResponse failed because the head
// of an answer itself was refused (the server's: too large, not HTTP, or a
// body length that cannot be told; a proxy's answer to CONNECT: too large):
// sending the same request again gets the same answer.
bool IsHeadRefused(HINTERNET request);

// ---------------------------------------------------------------- queries
inline constexpr std::uint32_t kQueryContentType = 1;
inline constexpr std::uint32_t kQueryContentLength = 5;
inline constexpr std::uint32_t kQueryVersion = 18;
inline constexpr std::uint32_t kQueryStatusCode = 19;
inline constexpr std::uint32_t kQueryStatusText = 20;
inline constexpr std::uint32_t kQueryRawHeaders = 21;       // every line ended by NUL, then a final NUL
inline constexpr std::uint32_t kQueryRawHeadersCrlf = 22;   // status line and headers, each ended by "\r\n", then "\r\n"
inline constexpr std::uint32_t kQueryContentEncoding = 29;
inline constexpr std::uint32_t kQueryLocation = 33;
inline constexpr std::uint32_t kQuerySetCookie = 43;
inline constexpr std::uint32_t kQueryTransferEncoding = 63;
inline constexpr std::uint32_t kQueryProxyAuthenticate = 41;
inline constexpr std::uint32_t kQueryWwwAuthenticate = 40;
inline constexpr std::uint32_t kQueryCustom = 65535;        // the header named by `name`
inline constexpr std::uint32_t kQueryFlagNumber = 0x20000000;
inline constexpr std::uint32_t kQueryFlagRequestHeaders = 0x80000000;  // the request's own headers (not supported: 12154)

// After ReceiveResponse (or its refused tunnel). WinHTTP's shape. buffer/bufferLength are in BYTES (sizeof(wchar_t) per
// character). Text answers end with a NUL; on success *bufferLength is the
// size without the NUL. With kQueryFlagNumber the buffer receives a uint32_t
// (needs 4 bytes). Too small a buffer (or a null one): false, 122, and
// *bufferLength the size needed including the NUL. A missing header: 12150.
// index (optional): which occurrence to read (0 first); advanced by one on
// success, so a loop reads every Set-Cookie. Before ReceiveResponse: 12019.
bool QueryHeaders(HINTERNET request, std::uint32_t infoLevel, const wchar_t* name, void* buffer,
                  std::uint32_t* bufferLength, std::uint32_t* index);

// Blocks until body data is held, the body ended (*available = 0), or a
// failure. A body that ends before its Content-Length (or a cut chunked body)
// fails with 12030.
bool QueryDataAvailable(HINTERNET request, std::uint32_t* available);
// Copies up to length bytes; blocks like QueryDataAvailable when nothing is
// held. *read = 0 at the end of the body.
bool ReadData(HINTERNET request, void* buffer, std::uint32_t length, std::uint32_t* read);

// ---------------------------------------------------------------- close
// From any thread. Cancels what runs on the handle (and on its children).
bool CloseHandle(HINTERNET handle);

} // namespace tarvell::platform::http
