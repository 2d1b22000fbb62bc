#pragma once
// A test sound card as the output of every in-memory player, for one test suite.
#include "common/TestSoundCard.h"
#include "media/AudioPlayback.h"
#include "stack/MediaEngine.h"

#include <memory>

namespace media_test {

struct PlaybackOutput {
    static void open(const char* name)
    {
        engine = std::make_shared<stack::MediaEngine>();
        card = stack_test::TestSoundCard::add(engine->factory(), name, {});
        media::AudioPlayback::setOutput(engine, card->id());
    }
    static void close()
    {
        media::AudioPlayback::setOutput(nullptr);
        card.reset();
        engine.reset();
    }
    static inline std::shared_ptr<stack::MediaEngine> engine;
    static inline std::shared_ptr<stack_test::TestSoundCard> card;
};

} // namespace media_test
