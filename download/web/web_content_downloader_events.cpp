// The event queue: events in order to the client, on the event thread.
#include "download/web/web_content_downloader.h"

#include <mutex>
#include <thread>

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
    // Tagged and queued under the lock a Stop decides under, so that the
    // Stop finds a download's end either queued or never to be queued. An
    // event of a download that Stop has muted is taken as queued and dropped.
    std::lock_guard g(m_generationLock);
    if (IsMuted())
        return true;
    if (m_events.Add(event) != 0)
        return false;
    m_eventGenerations.push_back(m_generation.load());
    if (event.kind == TEvent::kComplete) {
        // Not in progress any more before the client hears of the end, so
        // that it may start again from its completion handler.
        m_inProgress.Set(false);
        m_ended = true;
    }
    return true;
}

void CWebContentDownloader::QueueEvents(std::vector<TEvent>& events)
{
    for (const auto& e : events)
        QueueEvent(e.kind, e.result, e.bytesWritten, e.averageSpeed);
    events.clear();
}

void CWebContentDownloader::Process(TEvent* event)
{
    CBaseWebContentDownloaderCallback* callback = m_callback.Get();
    bool current = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard g(m_generationLock);
        if (!m_eventGenerations.empty()) {
            generation = m_eventGenerations.front();
            current = generation >= m_dropBelow;
            m_eventGenerations.pop_front();
        }
        if (!current || event == nullptr)
            callback = nullptr;
        // Marked under the lock a Stop decides under: the Stop either drops
        // this event or waits until its callback has returned.
        if (callback != nullptr) {
            m_deliveringThread = std::this_thread::get_id();
            m_deliveringGeneration = generation;
        }
    }
    if (callback != nullptr) {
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
    {
        std::lock_guard g(m_generationLock);
        m_deliveringThread = std::thread::id();
        // The client has received this download's end: from now on HasFailed
        // answers for the next one. A Stop that dropped it meanwhile has
        // settled it already.
        if (current && event != nullptr && event->kind == TEvent::kComplete && generation >= m_dropBelow &&
            !m_unreceivedFailures.empty()) {
            m_receivedFailure = m_unreceivedFailures.front();
            m_unreceivedFailures.pop_front();
        }
    }
    m_deliveryCv.notify_all();
    std::lock_guard g(m_roomLock);
    m_roomCv.notify_all();
}

bool CWebContentDownloader::DeliveryPending(const TStopWait& wait) const
{
    if (m_deliveringThread != std::thread::id() && m_deliveringGeneration <= wait.generation)
        return true;
    // An ended download's events, up to its end, are delivered first.
    return wait.deliverEnd && !m_eventGenerations.empty() && m_eventGenerations.front() <= wait.generation;
}

void CWebContentDownloader::AwaitDelivery(const TStopWait& wait)
{
    if (!wait.waits)
        return;
    std::unique_lock lock(m_generationLock);
    m_deliveryCv.wait(lock, [&] { return !DeliveryPending(wait); });
}

} // namespace tarvell::web
