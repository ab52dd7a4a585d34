/*
 * Plays sounds through libcanberra on a detached worker thread. Play, Stop and the destructor only
 * push requests onto a queue in a shared block and signal its condition variable. The thread takes
 * the requests one at a time with the lock released, opening the backend on the first play request
 * and closing it when told to quit. Both sides hold the shared block, so it outlives a player
 * whose thread is still inside the sound library.
 */
#include "app/history/canberra_sound_player.h"

#include <canberra.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace apputil {

namespace {

// One id for all our sounds, so a new one can cut off the last.
constexpr std::uint32_t kSoundId = 1;
// How long the exit waits for the player's thread to close the connection.
constexpr auto kCloseWait = std::chrono::seconds(2);

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A PCM playback device: /dev/snd/pcmC<card>D<device>p.
bool HasPlaybackDevice()
{
    // A missing /dev/snd counts as no playback device.
    DIR* dir = opendir("/dev/snd");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // ALSA names playback PCM nodes with a trailing 'p' and capture nodes with a trailing 'c',
        // so only the former count.
        if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

class CLibCanberra : public CSoundBackend {
public:
    bool Open() override
    {
        if (!CCanberraSoundPlayer::HasSoundOutput())
            return false;
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            // A failed create leaves m_context null, so a later Close does nothing.
            m_context = nullptr;
            return false;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Clipvane", CA_PROP_APPLICATION_ID,
                                "com.tarvell.Clipvane", nullptr);
        if (ca_context_open(m_context) != CA_SUCCESS) {
            Close();
            return false;
        }
        return true;
    }
    void Play(const std::string& file) override
    {
        // Cancelling the shared id first makes a new sound cut off the one still playing.
        ca_context_cancel(m_context, kSoundId);
        ca_context_play(m_context, kSoundId, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_MEDIA_ROLE, "event",
                        nullptr);
    }
    void Cancel() override { ca_context_cancel(m_context, kSoundId); }
    void Close() override
    {
        if (m_context)
            ca_context_destroy(m_context);
        m_context = nullptr;
    }

private:
    ca_context* m_context = nullptr;
};

struct TRequest {
    bool play = false; // else: stop
    std::string file;
};

} // namespace

// quit asks the thread to stop, and done is set by the thread once it has closed the backend; the
// destructor waits on done. The backend is used only on the thread.
struct CCanberraSoundPlayer::TShared {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<TRequest> requests;
    bool quit = false;
    bool done = false;
    std::unique_ptr<CSoundBackend> backend;

    // The player's thread: connects on the first sound, then plays and
    // stops in the order asked; disconnects when told to quit.
    static void Run(const std::shared_ptr<TShared>& shared)
    {
        bool open = false;
        bool failed = false;
        std::unique_lock<std::mutex> guard(shared->lock);
        for (;;) {
            // The thread wakes for a new request or for quit; the predicate also covers
            // notifications sent before the wait began.
            shared->changed.wait(guard, [&] { return shared->quit || !shared->requests.empty(); });
            // With nothing queued the wake was quit, and the destructor has already cleared the
            // queue, so the thread exits only after the request it was handling.
            if (shared->requests.empty())
                break;
            const TRequest request = std::move(shared->requests.front());
            shared->requests.pop_front();
            // The lock is released around the backend call, so Play and Stop can keep queuing
            // while a call hangs.
            guard.unlock();
            // Open is tried only once: a failure is remembered and later requests are dropped. A
            // stop that comes before any sound never opens the connection.
            if (request.play && !open && !failed) {
                open = shared->backend->Open();
                failed = !open;
            }
            if (open) {
                if (request.play)
                    shared->backend->Play(request.file);
                else
                    shared->backend->Cancel();
            }
            guard.lock();
        }
        guard.unlock();
        if (open)
            shared->backend->Close();
        guard.lock();
        // done is set under the lock and announced, which ends the destructor's wait_for early.
        shared->done = true;
        shared->changed.notify_all();
    }
};

bool CCanberraSoundPlayer::HasSoundOutput()
{
    // Any PULSE_SERVER setting counts as a server without being checked.
    if (std::getenv("PULSE_SERVER"))
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string base = runtime;
        if (Exists(base + "/pulse/native") || Exists(base + "/pipewire-0"))
            return true;
    }
    return HasPlaybackDevice();
}

CCanberraSoundPlayer::CCanberraSoundPlayer(std::unique_ptr<CSoundBackend> backend)
    : m_shared(std::make_shared<TShared>())
{
    m_shared->backend = backend ? std::move(backend) : std::make_unique<CLibCanberra>();
    // The thread holds its own copy of the shared pointer, so the block stays valid after the
    // player is gone.
    std::thread([shared = m_shared] { TShared::Run(shared); }).detach();
}

CCanberraSoundPlayer::~CCanberraSoundPlayer()
{
    std::unique_lock<std::mutex> guard(m_shared->lock);
    // Sounds not yet started are not started any more.
    m_shared->requests.clear();
    m_shared->quit = true;
    m_shared->changed.notify_all();
    // If the thread does not report done within kCloseWait (two seconds), the destructor returns
    // anyway and the thread finishes later on its own copy.
    m_shared->changed.wait_for(guard, kCloseWait, [this] { return m_shared->done; });
}

void CCanberraSoundPlayer::Play(const std::string& file)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->requests.push_back({true, file});
    m_shared->changed.notify_all();
}

void CCanberraSoundPlayer::Stop()
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->requests.push_back({false, {}});
    m_shared->changed.notify_all();
}

} // namespace apputil
