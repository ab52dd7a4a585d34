#include "platform/http/system_proxy.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "platform/http/layer_text.h"

namespace tarvell::platform::http {

namespace {

constexpr struct {
    const char* name;
    EProxyVariableUse use;
} kVariables[] = {
    {"http_proxy", EProxyVariableUse::Http},   {"https_proxy", EProxyVariableUse::Https},
    {"HTTPS_PROXY", EProxyVariableUse::Https}, {"all_proxy", EProxyVariableUse::Any},
    {"ALL_PROXY", EProxyVariableUse::Any},     {"no_proxy", EProxyVariableUse::Bypass},
    {"NO_PROXY", EProxyVariableUse::Bypass},
};

std::string ProcessEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string PercentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned byte = 0;
        if (s[i] == '%' && i + 2 < s.size()) {
            const char* digits = s.data() + i + 1;
            const auto [end, ec] = std::from_chars(digits, digits + 2, byte, 16);
            if (ec == std::errc() && end == digits + 2) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool IsKnownKind(std::string_view kind)
{
    return kind == "http" || kind == "https" || kind == "socks4" || kind == "socks4a" || kind == "socks5" ||
           kind == "socks5h";
}

// The host before the port, without brackets: empty for ":8080" and "[]".
std::string_view HostOf(std::string_view hostPort)
{
    if (!hostPort.empty() && hostPort.front() == '[')
        return hostPort.substr(1, hostPort.find(']') - 1);
    return hostPort.substr(0, hostPort.find(':'));
}

// The port after the host, when there is one: digits, 1 to 65535.
bool PortIsValid(std::string_view hostPort)
{
    std::size_t from = 0;
    if (!hostPort.empty() && hostPort.front() == '[') {
        from = hostPort.find(']');
        if (from == std::string_view::npos)
            return false;
    }
    const std::size_t colon = hostPort.find(':', from);
    if (colon == std::string_view::npos)
        return true;
    const std::string_view port = hostPort.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

} // namespace

std::vector<TProxyVariable> ReadProxyVariables()
{
    return detail::ReadProxyVariables(ProcessEnv);
}

TProxyValue SplitProxyValue(std::string_view value)
{
    TProxyValue v;
    const std::string_view trimmed = detail::TrimView(value);
    std::size_t offset = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - value.data());
    std::string_view rest = trimmed;
    v.kind = "http";
    if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
        v.kind = detail::Lower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
        offset += sep + 3;
    }
    const std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view hostPort = authority;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = authority.substr(0, at);
        v.loginOffset = offset;
        v.loginLength = login.size();
        const std::size_t colon = login.find(':');
        v.user = PercentDecode(login.substr(0, colon));
        if (colon != std::string_view::npos)
            v.password = PercentDecode(login.substr(colon + 1));
        hostPort.remove_prefix(at + 1);
    }
    v.hostPort = std::string(hostPort);
    // A login or a host with a control character would be sent as it is (a
    // host cannot even be looked up): neither is a proxy to use. curl
    // decodes the host, so the decoded one is checked as well.
    const std::string_view host = HostOf(hostPort);
    const std::string decodedHost = PercentDecode(host);
    v.usable = IsKnownKind(v.kind) && !host.empty() &&
               authority.find_first_of(" \t\r\n") == std::string_view::npos && PortIsValid(hostPort) &&
               !detail::HoldsControl(hostPort) && decodedHost.find(' ') == std::string::npos &&
               !detail::HoldsControl(decodedHost) && !detail::HoldsControl(v.user) &&
               !detail::HoldsControl(v.password);
    return v;
}

void ReportUnusableProxy(const char* name, std::string_view value)
{
    // Only a hash of each value is kept: the value may hold a password.
    static std::mutex mutex;
    static std::unordered_set<std::size_t> reported;
    std::string key(name);
    key += '=';
    key += value;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(std::hash<std::string>{}(key)).second)
            return;
    }
    std::fprintf(stderr,
                 "clipvane: the proxy in %s is not usable (unknown kind, no host, bad port or a control character in "
                 "its host or login); the addresses it serves go direct\n",
                 name);
}

} // namespace tarvell::platform::http

namespace tarvell::platform::http::detail {

std::vector<TProxyVariable> ReadProxyVariables(const TGetEnv& getEnv)
{
    std::vector<TProxyVariable> variables;
    variables.reserve(std::size(kVariables));
    for (const auto& v : kVariables)
        variables.push_back({v.name, v.use, std::string(TrimView(getEnv(v.name)))});
    return variables;
}

namespace {

// The choice, and the value it could not use (for the warning).
TProxyChoice Choose(std::string_view url, const TGetEnv& getEnv, std::string* rejectedValue)
{
    const std::vector<TProxyVariable> variables = ReadProxyVariables(getEnv);
    const EProxyVariableUse own = IsSecureUrl(url) ? EProxyVariableUse::Https : EProxyVariableUse::Http;
    const TProxyVariable* chosen = nullptr;
    const TProxyVariable* bypass = nullptr;
    for (const auto& v : variables) {
        if (v.value.empty())
            continue;
        if (v.use == EProxyVariableUse::Bypass)
            bypass = bypass != nullptr ? bypass : &v;
        else if (chosen == nullptr && (v.use == own || v.use == EProxyVariableUse::Any))
            chosen = &v;
    }
    TProxyChoice choice;
    if (chosen == nullptr)
        return choice;
    TProxyValue value = SplitProxyValue(chosen->value);
    if (!value.usable) {
        choice.rejected = chosen->name;
        if (rejectedValue != nullptr)
            *rejectedValue = chosen->value;
        return choice;
    }
    choice.proxy = value.kind + "://" + value.hostPort;
    choice.user = std::move(value.user);
    choice.password = std::move(value.password);
    if (bypass != nullptr)
        choice.noProxy = bypass->value;
    return choice;
}

} // namespace

TProxyChoice ChooseEnvironmentProxy(std::string_view url, const TGetEnv& getEnv)
{
    return Choose(url, getEnv, nullptr);
}

TProxyChoice ChooseEnvironmentProxy(std::string_view url)
{
    std::string rejectedValue;
    TProxyChoice choice = Choose(url, ProcessEnv, &rejectedValue);
    if (!choice.rejected.empty())
        ReportUnusableProxy(choice.rejected.c_str(), rejectedValue);
    return choice;
}

} // namespace tarvell::platform::http::detail
