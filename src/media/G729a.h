#pragma once
// The G.729 Annex A coder as our G.729 codec uses it: states in blocks the caller owns, one
// 10 ms frame (80 samples, 10 bytes) per call. Behind it is bcg729.
#include <cstdint>

namespace media {

int g729a_enc_mem_size();
int g729a_dec_mem_size();
// Prepare a zeroed state; non-zero on success, zero on failure or a missing state.
int g729a_enc_init(void* state, int vad);
int g729a_dec_init(void* state);
void g729a_enc_process(void* state, const int16_t* pcm, uint8_t* frame);
void g729a_dec_process(void* state, const uint8_t* frame, int16_t* pcm, int badFrame);
// Clear a state; a missing or never initialised state is ignored.
void g729a_enc_deinit(void* state);
void g729a_dec_deinit(void* state);

} // namespace media
