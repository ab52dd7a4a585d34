#include "app/history/canberra_sound_player.h"

#include <canberra.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace apputil {

namespace {

// One id for all our sounds, so a new one can cut off the last.
constexpr std::uint32_t kSoundId = 1;

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A PCM playback device: /dev/snd/pcmC<card>D<device>p.
bool HasPlaybackDevice()
{
    DIR* dir = opendir("/dev/snd");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

bool CCanberraSoundPlayer::HasSoundOutput()
{
    if (std::getenv("PULSE_SERVER"))
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string base = runtime;
        if (Exists(base + "/pulse/native") || Exists(base + "/pipewire-0"))
            return true;
    }
    return HasPlaybackDevice();
}

CCanberraSoundPlayer::~CCanberraSoundPlayer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_context)
        ca_context_destroy(m_context);
}

bool CCanberraSoundPlayer::Ready()
{
    if (m_context)
        return true;
    if (m_failed)
        return false;
    if (!HasSoundOutput()) {
        m_failed = true;
        return false;
    }
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        m_failed = true;
        return false;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Clipvane", CA_PROP_APPLICATION_ID,
                            "com.tarvell.Clipvane", nullptr);
    if (ca_context_open(m_context) != CA_SUCCESS) {
        ca_context_destroy(m_context);
        m_context = nullptr;
        m_failed = true;
        return false;
    }
    return true;
}

void CCanberraSoundPlayer::Play(const std::string& file)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Ready())
        return;
    ca_context_cancel(m_context, kSoundId);
    ca_context_play(m_context, kSoundId, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_MEDIA_ROLE, "event",
                    nullptr);
}

void CCanberraSoundPlayer::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_context)
        ca_context_cancel(m_context, kSoundId);
}

} // namespace apputil
