/*
 * Keeps one process-wide sound player behind a mutex and plays the success or error sound found in
 * the program folder. The player is created lazily, can be replaced through SetSoundPlayer, and is
 * handed out as a shared pointer. A caller therefore keeps using the player it got, even if
 * another one is installed in the meantime.
 */
#include "app/history/sound_player.h"

#include <sys/stat.h>

#include <mutex>

#include "app/history/canberra_sound_player.h"
#include "core/util/path_utils.h"
#include "core/util/text_utils.h"
#include "localisation/tables/product_table.h"

namespace apputil {

namespace {

std::mutex g_playerLock;
std::shared_ptr<CSoundPlayer> g_player;

bool IsFile(const std::wstring& path)
{
    struct stat st {};
    return stat(tarvell::util::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::shared_ptr<CSoundPlayer> SetSoundPlayer(std::shared_ptr<CSoundPlayer> player)
{
    std::lock_guard<std::mutex> lock(g_playerLock);
    // Swapping leaves the old player in the argument, which is then returned. Installing null
    // makes the next GetSoundPlayer create a new libcanberra player.
    std::swap(g_player, player);
    return player;
}

std::shared_ptr<CSoundPlayer> GetSoundPlayer()
{
    std::lock_guard<std::mutex> lock(g_playerLock);
    if (!g_player)
        g_player = std::make_shared<CCanberraSoundPlayer>();
    return g_player;
}

std::wstring FindAppSound(bool success, const std::wstring& programFolder)
{
    const wchar_t* name = success ? L"complete.wav" : L"error.wav";
    const std::wstring inSounds =
        tarvell::util::MakeFilePath(tarvell::util::CombinePath(programFolder, L"Sounds"), name, L"");
    // For success the lookup tries Sounds/complete.wav under the folder, then complete.wav
    // directly in it; a directory with that name does not count.
    if (IsFile(inSounds))
        return inSounds;
    const std::wstring beside = tarvell::util::MakeFilePath(programFolder, name, L"");
    return IsFile(beside) ? beside : std::wstring();
}

void PlayAppSound(bool success, const std::wstring& programFolder)
{
    const std::wstring file = FindAppSound(success, programFolder);
    if (!file.empty())
        GetSoundPlayer()->Play(tarvell::util::WideToUtf8(file));
}

void PlayAppSound(bool success)
{
    PlayAppSound(success, GetProductShareDir(g_CurrentProductId));
}

void StopAppSound()
{
    // The pointer is copied under the lock and Stop is called outside it. When no player exists,
    // none is created, so stopping never opens a sound connection.
    std::shared_ptr<CSoundPlayer> player;
    {
        std::lock_guard<std::mutex> lock(g_playerLock);
        player = g_player;
    }
    if (player)
        player->Stop();
}

} // namespace apputil
