#pragma once
// The process-wide table of the layer's handles. A handle is an opaque
// number; the table holds the object it names until CloseHandle removes it.
// A step looks its object up and keeps it alive for the step's length, so a
// close from another thread never frees what a step still uses.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/http_api.h"

namespace tarvell::platform::http::detail {

inline constexpr int kInfiniteMs = -1;

struct TTimeouts {
    int resolve = kInfiniteMs;
    int connect = 60000;
    int send = 30000;
    int receive = 30000;
    int receiveResponse = -2;  // -2: the receive time-out
};

// 0 or less: no limit.
int NormaliseTimeout(int ms);

// Settings a handle hands down to the handles opened under it.
struct TSettings {
    TTimeouts timeouts;
    std::uint32_t redirectPolicy = kRedirectPolicyDisallowHttpsToHttp;
    std::uint32_t maxRedirects = 10;
    std::string caFile;
};

enum class EKind { Session, Connection, Request };

class CObject {
public:
    explicit CObject(EKind kind) : m_kind(kind) {}
    virtual ~CObject() = default;
    EKind Kind() const { return m_kind; }

    // From any thread: marks the handle closed and wakes what runs under it.
    void Close();
    bool IsClosed() const { return m_closed.load(); }
    void AddChild(const std::shared_ptr<CObject>& child);
    virtual void Wake();

    TSettings GetSettings() const;
    TTimeouts GetTimeouts() const;
    mutable std::mutex m_settingsMutex;  // guards m_settings
    TSettings m_settings;

private:
    EKind m_kind;
    std::atomic<bool> m_closed{false};
    std::mutex m_childMutex;
    std::vector<std::weak_ptr<CObject>> m_children;
};

class CSession : public CObject {
public:
    CSession() : CObject(EKind::Session) {}
    std::string m_agent;
    std::uint32_t m_accessType = kAccessTypeNoProxy;
    std::string m_proxy;   // "host:port"
    std::string m_bypass;
};

class CConnection : public CObject {
public:
    CConnection() : CObject(EKind::Connection) {}
    std::shared_ptr<CSession> m_session;
    std::string m_host;    // as it goes into a URL (IPv6 in brackets)
    std::uint16_t m_port = 0;
};

HINTERNET Register(std::shared_ptr<CObject> object);
std::shared_ptr<CObject> Lookup(HINTERNET handle);
// Takes the object out of the table; null when the handle is unknown.
std::shared_ptr<CObject> Remove(HINTERNET handle);

// The object when it is of the kind; else null with 6 or 12018.
template <class T>
std::shared_ptr<T> LookupAs(HINTERNET handle, EKind kind, std::uint32_t& error)
{
    auto object = Lookup(handle);
    if (!object) {
        error = kErrInvalidHandle;
        return nullptr;
    }
    if (object->Kind() != kind) {
        error = kErrIncorrectHandleType;
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

} // namespace tarvell::platform::http::detail
