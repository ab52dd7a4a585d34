#pragma once
// Plays sound files through libcanberra (PulseAudio, PipeWire or ALSA,
// whichever the desktop has). Every call into the sound library runs on the
// player's own thread: Play and Stop only queue their request and return,
// so a sound server that hangs never holds the caller (the user-interface
// thread). The connection is made on the first sound; when there is none,
// every sound is dropped. A machine without a sound server and without a
// playback device is not asked at all, so that the sound libraries print
// nothing on build machines and servers.
//
// At destruction the player's thread is given a short while to close the
// connection; a thread stuck in the sound library is left behind rather
// than holding the exit.
#include <memory>
#include <string>

#include "app/history/sound_player.h"

namespace apputil {

// The calls into the sound library, made only on the player's thread.
class CSoundBackend {
public:
    virtual ~CSoundBackend() = default;
    // Connects; false: no sound in this run.
    virtual bool Open() = 0;
    // Starts a file, cutting off the sound before it.
    virtual void Play(const std::string& file) = 0;
    virtual void Cancel() = 0;
    // Disconnects (only after a successful Open).
    virtual void Close() = 0;
};

class CCanberraSoundPlayer : public CSoundPlayer {
public:
    // backend null: libcanberra.
    explicit CCanberraSoundPlayer(std::unique_ptr<CSoundBackend> backend = nullptr);
    CCanberraSoundPlayer(const CCanberraSoundPlayer&) = delete;
    CCanberraSoundPlayer& operator=(const CCanberraSoundPlayer&) = delete;
    ~CCanberraSoundPlayer() override;

    void Play(const std::string& file) override;
    void Stop() override;

    // True when a sound server socket or a playback device is present.
    static bool HasSoundOutput();

    struct TShared; // the queue, shared with the player's thread

private:
    std::shared_ptr<TShared> m_shared;
};

} // namespace apputil
