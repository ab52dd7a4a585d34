#pragma once
// The system proxy of this platform: the environment's variables, chosen
// per address, as the rest of the desktop reads them. This is the one place
// that reads them; the request layer, the engine's system proxy record and
// any window that shows them all go through it. Pure but for the reading
// of the process environment; any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvell::platform::http {

// Which addresses a proxy variable serves.
enum class EProxyVariableUse {
    Http,    // http addresses
    Https,   // https addresses
    Any,     // either, when the scheme's own variables are unset
    Bypass,  // not a proxy: the hosts that go direct
};

struct TProxyVariable {
    const char* name;       // as spelt in the environment
    EProxyVariableUse use;
    std::string value;      // blanks at both ends removed; empty when unset or blank
};

// Every variable the request layer reads for the system proxy, in the order
// it reads them, unset ones included (with an empty value):
//   http_proxy                 http addresses
//   https_proxy, HTTPS_PROXY   https addresses
//   all_proxy, ALL_PROXY       either, when the scheme's own are empty
//   no_proxy, NO_PROXY         hosts that go direct
// For an address the first non-empty value of its use wins. The upper-case
// HTTP_PROXY is never read (CGI environments set it from a request header).
// A proxy value may hold a login ("http://user:password@host:port"): find
// it with SplitProxyValue and mask it before showing the value anywhere.
std::vector<TProxyVariable> ReadProxyVariables();

// A proxy value split as the layer reads it:
// "[kind://][user[:password]@]host[:port][/anything]".
struct TProxyValue {
    std::string kind;      // lower-case; "http" when the value names none
    std::string hostPort;  // host and port as written (an IPv6 host in brackets)
    std::string user;      // the login, percent-decoded; empty when none
    std::string password;
    // Where the login stands in the text given (user, ':' and password,
    // as written, without the '@'); loginLength 0 when there is none.
    std::size_t loginOffset = 0;
    std::size_t loginLength = 0;
    // A kind the layer speaks (http, https, socks4, socks4a, socks5,
    // socks5h), a host, a port of 1 to 65535 when one is named, and no
    // control character (IsLoginControlCharacter, http_api.h) in the host
    // nor in the login once decoded.
    bool usable = false;
};
TProxyValue SplitProxyValue(std::string_view value);

// Writes on the standard error that the variable's value cannot be used,
// naming the variable only (the value may hold a password). Once per
// variable and value, however often they are read. Any thread.
void ReportUnusableProxy(const char* name, std::string_view value);

} // namespace tarvell::platform::http

namespace tarvell::platform::http::detail {

struct TProxyChoice {
    std::string proxy;     // for curl, with its kind as scheme ("http://h:p", "socks5h://h:p"), without the login; empty: direct
    std::string user;      // the login written with that value (decoded); empty when none
    std::string password;
    std::string noProxy;   // the hosts that bypass it
    std::string rejected;  // the variable whose value could not be used; empty when none
};

// Reads a variable; empty when unset.
using TGetEnv = std::function<std::string(const char* name)>;

std::vector<TProxyVariable> ReadProxyVariables(const TGetEnv& getEnv);

// The proxy for an address: the first non-empty variable for its scheme
// (ReadProxyVariables). A value that is not usable (SplitProxyValue) gives
// no proxy, and `rejected` names the variable. The login of the value
// chosen goes only with that proxy.
TProxyChoice ChooseEnvironmentProxy(std::string_view url, const TGetEnv& getEnv);

// The same, from the process environment; a rejected value is reported
// (ReportUnusableProxy).
TProxyChoice ChooseEnvironmentProxy(std::string_view url);

} // namespace tarvell::platform::http::detail
