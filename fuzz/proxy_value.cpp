// A proxy variable's value, split as the request layer reads it: the login
// stands where it says, is decoded byte for byte, never ends up in the proxy
// address curl gets, and a usable value never hands curl a login with a
// control character.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/http/system_proxy.h"

namespace {

// "%XY" with two hex digits is that byte; anything else stands for itself.
std::string ReferenceDecode(std::string_view s)
{
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%' || i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])) {
            out += s[i];
            continue;
        }
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

bool HoldsControl(const std::string& s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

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
        // The user is what stands before the first ':', the password after it.
        const std::string_view login = std::string_view(text).substr(v.loginOffset, v.loginLength);
        const std::size_t colon = login.find(':');
        FUZZ_CHECK(v.user == ReferenceDecode(login.substr(0, colon)));
        const std::string password =
            colon == std::string_view::npos ? std::string() : ReferenceDecode(login.substr(colon + 1));
        FUZZ_CHECK(v.password == password);
    } else {
        FUZZ_CHECK(v.user.empty() && v.password.empty());
    }
    FUZZ_CHECK(v.hostPort.find_first_of("@/") == std::string::npos);
    for (char c : v.kind)
        FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    if (v.usable) {
        FUZZ_CHECK(!v.hostPort.empty() && v.hostPort.find_first_of(" \t\r\n") == std::string::npos);
        FUZZ_CHECK(!HoldsControl(v.user) && !HoldsControl(v.password) && !HoldsControl(v.hostPort));
        FUZZ_CHECK(v.hostPort.front() != ':' && v.hostPort.rfind("[]", 0) != 0);
    }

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
