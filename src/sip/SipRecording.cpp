// Call recording: placeholder bodies until they are built.
#include "sip/SIP.h"

namespace sip {

void SIP::startRecording(const std::shared_ptr<SipCall>&) {}
bool SIP::stopRecording(const std::shared_ptr<SipCall>&) { return false; }
void SIP::destroyRecorder(int) {}

} // namespace sip
