// The event queue: events in order to the client, on the event thread.
#include "download/web/web_content_downloader.h"

#include <mutex>

#include "download/web/web_content_downloader_internal.h"

namespace tarvell::web {

using namespace content;

void CWebContentDownloader::QueueEvent(std::int32_t kind, TResult result, std::uint64_t bytes, double speed)
{
    if (IsMuted())
        return;
    TEvent event;
    event.kind = kind;
    event.result = result;
    event.bytesWritten = bytes;
    event.averageSpeed = speed;
    if (kind == TEvent::kProgress) {
        if (m_events.GetQueueSize() + kReservedEvents < kMaxPendingEvents)
            AddEvent(event);
        return;
    }
    // Start, error and completion events are never dropped: wait for the
    // client to take some.
    std::unique_lock lock(m_roomLock);
    while (!AddEvent(event)) {
        if (IsMuted())
            return;
        m_roomCv.wait(lock);
    }
}

bool CWebContentDownloader::AddEvent(const TEvent& event)
{
    // Tagged before it can be taken, untagged when it was not queued. An
    // event of a download that Stop has muted is taken as queued and dropped.
    {
        std::lock_guard g(m_generationLock);
        if (IsMuted())
            return true;
        m_eventGenerations.push_back(m_generation.load());
    }
    if (m_events.Add(event) == 0)
        return true;
    std::lock_guard g(m_generationLock);
    m_eventGenerations.pop_back();
    return false;
}

void CWebContentDownloader::QueueEvents(std::vector<TEvent>& events)
{
    for (const auto& e : events)
        QueueEvent(e.kind, e.result, e.bytesWritten, e.averageSpeed);
    events.clear();
}

void CWebContentDownloader::Process(TEvent* event)
{
    bool current = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard g(m_generationLock);
        if (!m_eventGenerations.empty()) {
            generation = m_eventGenerations.front();
            current = generation == m_generation.load();
            m_eventGenerations.pop_front();
        }
    }
    CBaseWebContentDownloaderCallback* callback = m_callback.Get();
    if (current && callback != nullptr && event != nullptr && !IsMuted()) {
        switch (event->kind) {
        case TEvent::kStart: callback->OnStart(); break;
        case TEvent::kStop: callback->OnStop(); break;
        case TEvent::kPause: callback->OnPause(); break;
        case TEvent::kResume: callback->OnResume(); break;
        case TEvent::kComplete: callback->OnComplete(event->result); break;
        case TEvent::kError: callback->OnError(event->result); break;
        case TEvent::kProgress: {
            const TWebContentProgress progress{event->bytesWritten, event->averageSpeed};
            callback->OnProgress(&progress);
            break;
        }
        default: break;
        }
    }
    if (current && event != nullptr && event->kind == TEvent::kComplete) {
        // The client has received this download's end: from now on HasFailed
        // answers for the next one. A Stop meanwhile has settled it already.
        std::lock_guard g(m_generationLock);
        if (generation == m_generation.load() && !m_unreceivedFailures.empty()) {
            m_receivedFailure = m_unreceivedFailures.front();
            m_unreceivedFailures.pop_front();
        }
    }
    std::lock_guard g(m_roomLock);
    m_roomCv.notify_all();
}

} // namespace tarvell::web
