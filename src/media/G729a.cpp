/*
 * Adapts bcg729, which allocates its own channels, to an interface where the caller owns the state
 * memory. The caller gets a block size, zeroes a block of that size and passes it to init, then to
 * process for each frame, and to deinit before releasing it. A block whose channel is null counts
 * as uninitialised, and process and deinit return without doing anything.
 */
#include "media/G729a.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace media {

namespace {

// bcg729 allocates its channels itself: the caller's block holds the channel.
struct EncoderBlock {
    bcg729EncoderChannelContextStruct* channel;
};
struct DecoderBlock {
    bcg729DecoderChannelContextStruct* channel;
};

} // namespace

int g729a_enc_mem_size() { return int(sizeof(EncoderBlock)); }
int g729a_dec_mem_size() { return int(sizeof(DecoderBlock)); }

int g729a_enc_init(void* state, int vad)
{
    if (!state)
        return 0;
    auto* block = static_cast<EncoderBlock*>(state);
    // Closes a channel left from an earlier init. This reads the pointer in the block, which is
    // why a new block must be zeroed.
    g729a_enc_deinit(state);
    block->channel = initBcg729EncoderChannel(vad ? 1 : 0);
    return block->channel ? 1 : 0;
}

int g729a_dec_init(void* state)
{
    if (!state)
        return 0;
    auto* block = static_cast<DecoderBlock*>(state);
    g729a_dec_deinit(state);
    block->channel = initBcg729DecoderChannel();
    return block->channel ? 1 : 0;
}

void g729a_enc_process(void* state, const int16_t* pcm, uint8_t* frame)
{
    auto* block = static_cast<EncoderBlock*>(state);
    if (!block || !block->channel)
        return;
    uint8_t length = 0;
    // The length bcg729 reports is not passed on, so callers count on the fixed 10 bytes, as
    // G729Codec does with VAD off.
    bcg729Encoder(block->channel, pcm, frame, &length);
}

void g729a_dec_process(void* state, const uint8_t* frame, int16_t* pcm, int badFrame)
{
    auto* block = static_cast<DecoderBlock*>(state);
    if (!block || !block->channel)
        return;
    // For a bad frame bcg729 gets length 0 and the erasure flag, and makes up the 80 samples from
    // its own history.
    bcg729Decoder(block->channel, frame, badFrame ? 0 : 10, badFrame ? 1 : 0, 0, 0, pcm);
}

void g729a_enc_deinit(void* state)
{
    auto* block = static_cast<EncoderBlock*>(state);
    if (!block || !block->channel)
        return;
    closeBcg729EncoderChannel(block->channel);
    // Null marks the block as closed, so a second deinit does nothing and init can use it again.
    block->channel = nullptr;
}

void g729a_dec_deinit(void* state)
{
    auto* block = static_cast<DecoderBlock*>(state);
    if (!block || !block->channel)
        return;
    closeBcg729DecoderChannel(block->channel);
    block->channel = nullptr;
}

} // namespace media
