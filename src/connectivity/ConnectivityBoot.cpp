/*
 * Hands the SIP engine's side a set of makers, one for each background strategy and one for the
 * network controller. Nothing is constructed during install(); an object comes into being when its
 * maker is called.
 */
#include "connectivity/ConnectivityBoot.h"

#include "connectivity/BMAlwaysOn.h"
#include "connectivity/BMDisabledAllowFinishCall.h"
#include "connectivity/BMKeepAlive.h"
#include "connectivity/BMTotallyDisabled.h"
#include "connectivity/BMVoIPMultitasking.h"
#include "connectivity/SipNetworkController.h"
#include "sip/SipBoot.h"

namespace connectivity {

namespace {

// Each call of the maker builds a new strategy, so no state carries over from an earlier one. The
// cast gives the lambda the base class pointer as its return type.
template <class T> sip::BackgroundMode::Creator creator()
{
    return [] { return std::static_pointer_cast<sip::BackgroundMode>(std::make_shared<T>()); };
}

} // namespace

void ConnectivityBoot::install()
{
    sip::BackgroundMode::registerMode(0, creator<BMTotallyDisabled>());
    sip::BackgroundMode::registerMode(1, creator<BMKeepAlive>());
    sip::BackgroundMode::registerMode(2, creator<BMVoIPMultitasking>());
    sip::BackgroundMode::registerMode(3, creator<BMDisabledAllowFinishCall>());
    sip::BackgroundMode::registerMode(4, creator<BMAlwaysOn>());
    sip::SipBoot::setNetworkControllerCreator(
        [](const std::shared_ptr<sip::SIP>& engine,
           const std::shared_ptr<core::EventLogger>& logger) -> std::shared_ptr<QObject> {
            return SipNetworkController::create(engine, logger);
        });
}

} // namespace connectivity
