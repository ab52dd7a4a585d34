#pragma once
// The end-of-download sounds. Sounds go through a CSoundPlayer so that tests
// can listen in; the program plays them with libcanberra. A machine without
// sound plays nothing and reports nothing.
#include <memory>
#include <string>

namespace apputil {

class CSoundPlayer {
public:
    virtual ~CSoundPlayer() = default;
    // Starts the file (UTF-8 path) without waiting; a sound still playing
    // is cut off.
    virtual void Play(const std::string& file) = 0;
    // Cuts off whatever is playing.
    virtual void Stop() = 0;
};

// Installs the process-wide player (null: the libcanberra player again) and
// returns the one it replaces.
std::shared_ptr<CSoundPlayer> SetSoundPlayer(std::shared_ptr<CSoundPlayer> player);
// The installed player, else the libcanberra player (made on first use).
std::shared_ptr<CSoundPlayer> GetSoundPlayer();

// The sound file of an outcome, "complete.wav" or "error.wav": in the
// folder "Sounds" of the program folder, else in the program folder itself;
// empty when neither holds it as a file.
std::wstring FindAppSound(bool success, const std::wstring& programFolder);

// Plays the outcome's sound from the program folder (the product's share
// folder beside the executable, GetProductShareDir), without waiting.
void PlayAppSound(bool success);
void PlayAppSound(bool success, const std::wstring& programFolder);
// Cuts off a sound still playing (at exit).
void StopAppSound();

} // namespace apputil
