/*
 * Lends out the process's one installed sound player, or a silent default when none is set.
 * Installing another may destroy the earlier player, so references from instance() should not be
 * kept.
 */
#include "widgets/ShortSoundPlayer.h"

namespace widgets {

namespace {
std::shared_ptr<ShortSoundPlayer>& installed()
{
    static std::shared_ptr<ShortSoundPlayer> player;
    return player;
}
} // namespace

ShortSoundPlayer& ShortSoundPlayer::instance()
{
    static ShortSoundPlayer silent;
    return installed() ? *installed() : silent;
}

void ShortSoundPlayer::install(std::shared_ptr<ShortSoundPlayer> player) { installed() = std::move(player); }

} // namespace widgets
