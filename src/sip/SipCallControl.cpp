// Dialling and call control: placeholder bodies, being written.
#include "sip/SIP.h"
#include "sip/SipCall.h"

namespace sip {

int SIP::sip_dial_with_uri(const std::shared_ptr<SipCall>&) { return 0; }
void SIP::reportDialFailure(const std::shared_ptr<SipCall>&, int, bool) {}
void SIP::collectConnectedTime(qint64) {}
std::optional<float> SIP::audioQualityEstimate(int, int*, int*) const { return std::nullopt; }
void SIP::sip_answer(const std::shared_ptr<SipCall>&) {}
void SIP::sip_ignore(const std::shared_ptr<SipCall>&) {}
void SIP::hangUp(const std::shared_ptr<SipCall>&) {}
void SIP::disconnectConfSlot(int, int) {}
void SIP::hangupall() {}
bool SIP::turnMute(bool, const std::shared_ptr<SipCall>&) { return false; }
bool SIP::isMicMuted() const { return mMute; }
bool SIP::turnLoudSpeaker(bool, const std::shared_ptr<SipCall>&) { return false; }
void SIP::enableSndDev() {}
void SIP::enableSndDevIfNeeded() {}
void SIP::disableSndDev() {}
void SIP::listDevs() {}
int SIP::on_snd_dev_operation(int) { return 0; }
bool SIP::transferCall(int, const QString&) { return false; }
QString SIP::generateUrlForTransfer(const QString&, int) const { return {}; }
void SIP::setCallSoundDevice(const stack::SoundDevice&) {}
stack::SoundDevice SIP::callSoundDevice() const { return {}; }
std::vector<int> SIP::enumCalls() const { return {}; }

} // namespace sip
