#pragma once
// Where the widgets play short sounds (key tones): a player that does nothing until the media
// subsystem installs its own.
#include <QString>
#include <memory>

namespace widgets {

class ShortSoundPlayer {
public:
    virtual ~ShortSoundPlayer() = default;
    virtual void playShortSound(const QString& path) { (void)path; }

    // The installed player, or the silent one.
    static ShortSoundPlayer& instance();
    // Null puts the silent player back.
    static void install(std::shared_ptr<ShortSoundPlayer> player);
};

} // namespace widgets
