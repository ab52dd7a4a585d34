#pragma once
// Records that travel between the download engine and its clients. Plain
// values, copied whole; none of them owns anything.
#include <cstdint>
#include <string>

#include "core/sys/result.h"

namespace tarvell::web {

class CBaseWebDownloader;

// A cracked URL. Scheme and host are lower-cased; port is the one the URL
// names or the scheme's default.
struct TWebAddress {
    std::wstring scheme;
    std::wstring host;
    std::wstring path;
    std::wstring extra;   // query and fragment, as the cracker splits them
    std::int32_t port = 0;

    void Reset()
    {
        scheme.clear();
        host.clear();
        path.clear();
        extra.clear();
        port = 0;
    }
};

// The proxy a request goes through.
struct TNetProxy {
    std::int32_t type = 0;   // 1: filled from the system's proxy settings
    std::string host;        // narrow, as the system hands proxy names out
    std::int32_t port = 0;
    std::wstring user;
    std::wstring password;

    bool IsInUse() const { return !host.empty() || port != 0; }
    void Reset()
    {
        type = 0;
        port = 0;
        host.clear();
        user.clear();
        password.clear();
    }
};

// Server credentials of a request; applied only when label and user are set.
struct TNetCredentials {
    std::wstring label;
    std::wstring user;
    std::wstring password;

    bool IsUsable() const { return !label.empty() && !user.empty(); }
};

enum TDwnldStatus : std::int32_t {
    kDwnldStatusNone = 0,
    kDwnldStatusReady = 1,
    kDwnldStatusRunning = 2,
    kDwnldStatusCompleted = 3,
    kDwnldStatusFailed = 200,
};

// Commands handed to the content downloader's step thread.
enum TDwnldCmdType : std::int32_t {
    kDwnldCmdTimer = 0,
    kDwnldCmdStart = 1,
    kDwnldCmdPause = 2,
    kDwnldCmdResume = 3,
};

// Statistic of one request or of a whole download. Speeds are bytes per
// millisecond, times milliseconds.
struct TDwnldStatistic {
    double currentSpeed = 0;
    double averageSpeed = 0;
    double lastChunkSize = 0;
    double averageChunkSize = 0;
    std::int64_t bytesReceived = 0;
    std::int64_t elapsedTime = 0;
    std::int64_t networkTime = 0;
    std::int64_t failureCount = 0;
    std::int64_t readCount = 0;
    std::int64_t emptyReadCount = 0;
};

namespace local {

// One section of a sectioned download.
struct _TWebContentDownloadObject {
    std::uint64_t sectionNumber = 0;          // 1..n in table order
    std::int64_t firstByte = -1;
    std::int64_t lastByte = -1;               // inclusive
    bool last = false;                        // its request may be open-ended
    CBaseWebDownloader* downloader = nullptr; // not owned
    std::int64_t bytesWritten = 0;
    std::int32_t restartCount = 0;

    bool HasClosedRange() const
    {
        return firstByte >= 0 && lastByte >= 0 && lastByte >= firstByte &&
               static_cast<std::uint64_t>(lastByte - firstByte) < 0x7FFFFFFFFFFFFFFFull;
    }
    std::int64_t GetLength() const { return HasClosedRange() ? lastByte - firstByte + 1 : 0; }
};

// One queued event of the content downloader.
struct _TWebContentDownloadCallback {
    enum : std::int32_t {
        kStart = 1,
        kStop = 2,
        kPause = 3,
        kResume = 4,
        kComplete = 5,
        kError = 6,
        kProgress = 7,
    };
    std::int32_t kind = 0;
    std::uint64_t bytesWritten = 0; // kind 7
    double averageSpeed = 0;        // kind 7
    TResult result = 0;             // kinds 5 and 6
};

} // namespace local
} // namespace tarvell::web

namespace tarvell::http::redirect {

// 1 never follow, 3 always follow; any other value keeps the request
// layer's default handling.
enum TRedirectPolicy : std::int32_t {
    kRedirectPolicyDefault = 0,
    kRedirectPolicyNever = 1,
    kRedirectPolicyAlways = 3,
};

} // namespace tarvell::http::redirect
