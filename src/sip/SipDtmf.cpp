// DTMF: placeholder bodies until they are built.
#include "sip/SIP.h"

namespace sip {

void SIP::sip_call_play_digit(int, char) {}
void SIP::sip_call_deinit_tonegen(int) {}

} // namespace sip
