#include "platform/http/system_proxy.h"

#include <cstdio>
#include <cstdlib>

#include "platform/http/layer_text.h"

namespace tarvell::platform::http::detail {

namespace {

std::string FirstSet(const TGetEnv& getEnv, const char* lower, const char* upper, const char*& name)
{
    name = lower;
    std::string v = getEnv(lower);
    if (v.empty() && upper != nullptr) {
        name = upper;
        v = getEnv(upper);
    }
    return std::string(TrimView(v));
}

// The port after the host, when there is one: digits, 1 to 65535.
bool PortIsValid(std::string_view authority)
{
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::size_t from = 0;
    if (!authority.empty() && authority.front() == '[') {
        from = authority.find(']');
        if (from == std::string_view::npos)
            return false;
    }
    const std::size_t colon = authority.find(':', from);
    if (colon == std::string_view::npos)
        return true;
    const std::string_view port = authority.substr(colon + 1);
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

TProxyChoice ChooseEnvironmentProxy(std::string_view url, const TGetEnv& getEnv)
{
    TProxyChoice choice;
    const char* name = nullptr;
    std::string value = IsSecureUrl(url) ? FirstSet(getEnv, "https_proxy", "HTTPS_PROXY", name)
                                         : FirstSet(getEnv, "http_proxy", nullptr, name);
    if (value.empty())
        value = FirstSet(getEnv, "all_proxy", "ALL_PROXY", name);
    if (value.empty())
        return choice;
    std::string scheme = "http";
    std::string rest = value;
    if (const std::size_t sep = value.find("://"); sep != std::string::npos) {
        scheme = Lower(std::string_view(value).substr(0, sep));
        rest = value.substr(sep + 3);
    }
    const std::string authority = rest.substr(0, rest.find('/'));
    const bool knownKind = scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
                           scheme == "socks5" || scheme == "socks5h";
    if (!knownKind || authority.empty() || authority.find_first_of(" \t\r\n") != std::string::npos ||
        !PortIsValid(authority)) {
        choice.rejected = name;
        return choice;
    }
    choice.proxy = scheme + "://" + authority;
    const char* ignored = nullptr;
    choice.noProxy = FirstSet(getEnv, "no_proxy", "NO_PROXY", ignored);
    return choice;
}

TProxyChoice ChooseEnvironmentProxy(std::string_view url)
{
    TProxyChoice choice = ChooseEnvironmentProxy(url, [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string(v) : std::string();
    });
    if (!choice.rejected.empty())
        std::fprintf(stderr, "clipvane: the proxy in %s is not usable (unknown kind or bad port); going direct\n",
                     choice.rejected.c_str());
    return choice;
}

} // namespace tarvell::platform::http::detail
