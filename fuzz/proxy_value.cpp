// A proxy variable's value, split as the request layer reads it: the login
// stands where it says and never ends up in the proxy address curl gets.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/http/system_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace http = tarvell::platform::http;
    const std::string text(fuzz::AsText(data, size));
    const http::TProxyValue v = http::SplitProxyValue(text);
    FUZZ_CHECK(v.loginOffset <= text.size() && v.loginLength <= text.size() - v.loginOffset);
    if (v.loginLength > 0) {
        FUZZ_CHECK(v.loginOffset + v.loginLength < text.size() && text[v.loginOffset + v.loginLength] == '@');
        // Decoding only shortens.
        FUZZ_CHECK(v.user.size() + v.password.size() <= v.loginLength);
    } else {
        FUZZ_CHECK(v.user.empty() && v.password.empty());
    }
    FUZZ_CHECK(v.hostPort.find_first_of("@/") == std::string::npos);
    for (char c : v.kind)
        FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    if (v.usable)
        FUZZ_CHECK(!v.hostPort.empty() && v.hostPort.find_first_of(" \t\r\n") == std::string::npos);

    // As the value of the variable chosen: the address without the login,
    // the login beside it.
    const auto choice = http::detail::ChooseEnvironmentProxy(
        "http://h/", [&](const char* name) { return std::string(name) == "http_proxy" ? text : std::string(); });
    if (v.usable) {
        FUZZ_CHECK(choice.proxy == v.kind + "://" + v.hostPort);
        FUZZ_CHECK(choice.proxy.find('@') == std::string::npos);
        FUZZ_CHECK(choice.user == v.user && choice.password == v.password && choice.rejected.empty());
    } else {
        FUZZ_CHECK(choice.proxy.empty() && choice.user.empty() && choice.password.empty());
    }
    return 0;
}
