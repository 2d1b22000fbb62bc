// Ringback, ringing flag and wave playback: placeholder bodies until they are built.
#include "sip/SIP.h"

namespace sip {

void SIP::sip_ringback_start() {}
void SIP::sip_ring_stop() {}
void SIP::sip_ring_start(bool) {}
void SIP::sip_ring_deinit() {}
void SIP::sip_wave_play(const QString&) {}

} // namespace sip
