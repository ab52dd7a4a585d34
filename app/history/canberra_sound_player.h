#pragma once
// Plays sound files through libcanberra (PulseAudio, PipeWire or ALSA,
// whichever the desktop has). The connection is made on the first sound;
// when there is none, every call does nothing. A machine without a sound
// server and without a playback device is not asked at all, so that the
// sound libraries print nothing on build machines and servers.
#include <mutex>

#include "app/history/sound_player.h"

struct ca_context;

namespace apputil {

class CCanberraSoundPlayer : public CSoundPlayer {
public:
    CCanberraSoundPlayer() = default;
    CCanberraSoundPlayer(const CCanberraSoundPlayer&) = delete;
    CCanberraSoundPlayer& operator=(const CCanberraSoundPlayer&) = delete;
    ~CCanberraSoundPlayer() override;

    void Play(const std::string& file) override;
    void Stop() override;

    // True when a sound server socket or a playback device is present.
    static bool HasSoundOutput();

private:
    bool Ready(); // under m_lock

    std::mutex m_lock;
    ca_context* m_context = nullptr;
    bool m_failed = false;
};

} // namespace apputil
