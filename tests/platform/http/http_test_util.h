#pragma once
// Runs whole requests through the request layer for the tests, step by
// step, and says which step failed with which number.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/http_api.h"
#include "platform/http/session_options.h"
#include "tests/support/test_server.h"

namespace tarvell::platform::http::testing {

struct TFetchPlan {
    std::wstring verb = L"GET";
    std::wstring host = L"127.0.0.1";
    std::uint16_t port = 0;
    std::wstring object = L"/";
    bool secure = false;
    std::uint32_t accessType = kAccessTypeNoProxy;
    std::wstring proxy;
    std::wstring agent = L"ClipvaneTest/1.0";
    // The session's own options; without them the process-wide start values.
    std::optional<TSessionOptions> session;
    std::wstring headers;       // added with Add|Replace before sending
    bool headersOnly = false;   // stop after the response headers
    std::string body;           // sent with WriteData
    std::uint32_t readSize = 65535;
    // Called on the session and on the request before sending.
    std::function<void(HINTERNET)> onSession;
    std::function<void(HINTERNET)> onRequest;
};

struct TFetchResult {
    std::string failedStep;     // empty when every step succeeded
    std::uint32_t error = 0;
    std::uint32_t status = 0;   // also after a failed receive whose answer is readable
    bool headRefused = false;   // IsHeadRefused after a failed send or receive
    std::string body;
    std::wstring rawHeaders;
    std::wstring url;           // after redirects
};

TFetchResult Fetch(const TFetchPlan& plan);

// A text header through QueryHeaders (grows the buffer on 122); empty when missing.
std::wstring QueryText(HINTERNET request, std::uint32_t infoLevel, std::uint32_t* index = nullptr,
                       std::uint32_t* error = nullptr);

// A new empty folder under the test's temporary folder, unique per object so
// parallel runs never share certificate files; removed with the object.
class CTempFolder {
public:
    explicit CTempFolder(const char* tag);
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Narrow(const std::wstring& w);
std::wstring Wide(const std::string& s);

} // namespace tarvell::platform::http::testing
