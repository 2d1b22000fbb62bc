// Hold and conference: placeholder bodies until they are built.
#include "sip/SIP.h"

namespace sip {

void SIP::hold_addCallid(int) {}
void SIP::hold_removeCallid(int) {}
bool SIP::hold_check(int) const { return false; }
bool SIP::setHoldOn(int) { return false; }
bool SIP::setHoldOff(int) { return false; }
void SIP::holdAllCalls(int) {}
void SIP::holdAllCalls2(const QVariant&) {}
void SIP::updateCall(int) {}
void SIP::updateCalls() {}
bool SIP::checkIfisInConference(int) const { return false; }
bool SIP::everyBodyInConference() const { return false; }
bool SIP::addToConf(int, bool) { return false; }
bool SIP::createConf(const QList<int>&, bool) { return false; }
bool SIP::removeFromConf(int) { return false; }
void SIP::mergeAlltoConference() {}
void SIP::splitConference() {}

} // namespace sip
