/*
 * Forwards the application's calls to the SIP engine, which is looked up on each call and not
 * kept. While there is no engine, the calls that need one do nothing. The account id transformer
 * and the log engine are reached through static functions, whether or not an engine exists.
 */
#include "app/EngineHooks.h"

#include "core/RunLoopingThread.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/InfoCenter.h"
#include "sip/SIP.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/StackLogEngine.h"

namespace app {

// CompanionOnly reaches just the audio and background helper, picked by its type; any other
// delivery goes through the general update.
void EngineHooks::postAppState(const QString& state, const QString& category, AppStateDelivery delivery)
{
    sip::SIP* engine = sip::SIP::getInstance();
    if (!engine)
        return;
    if (delivery == AppStateDelivery::CompanionOnly)
        engine->infoCenter().updateStateForClass(state, category, {}, typeid(sip::BackgroundServiceAndAudioHelper));
    else
        engine->infoCenter().updateState(state, category, {}, false);
}

void EngineHooks::unregisterSipAccountIdTransformer() { sip::SipAccountIdTransformer::unregisterAsTransformer(); }

void EngineHooks::setIsShutingdown(bool shuttingDown)
{
    if (sip::SIP* engine = sip::SIP::getInstance())
        engine->setIsShutingdown(shuttingDown);
}

QObject* EngineHooks::sipCoreThreadContext()
{
    sip::SIP* engine = sip::SIP::getInstance();
    // Null has two causes, no engine or an engine without its core thread, so the caller must
    // check before posting to it.
    return engine && engine->sipCoreThread() ? engine->sipCoreThread()->context() : nullptr;
}

void EngineHooks::stop()
{
    if (sip::SIP* engine = sip::SIP::getInstance())
        engine->stop();
}

void EngineHooks::closeLogEngine() { sip::StackLogEngine::cleanup(); }

void EngineLogControl::initLogEngine(int bufferMiB) { sip::StackLogEngine::init(bufferMiB); }

void EngineLogControl::logEngineCleanup() { sip::StackLogEngine::cleanup(); }

} // namespace app
