/*
 * Walks the engine through a list of tunnels until one registers. Starting applies the first entry
 * and starts or reloads the engine; from then on the reported account states drive the walk, a
 * failure advancing the index and a registration marking the route as established. The mutex
 * guards the list and the logger, while the index and the flags are atomics, because callers and
 * the core thread both touch them. Code that walks the tunnels takes a copy under the lock and
 * works on that.
 */
#include "connectivity/SipNetworkController.h"

#include "core/EventLogger.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "core/Value.h"
#include "sip/SIP.h"

#include <QThread>

namespace connectivity {

namespace {
const QString kRetrySelector = QStringLiteral("tryNextTunnel");
}

std::shared_ptr<SipNetworkController> SipNetworkController::create(const std::shared_ptr<sip::SIP>& engine,
                                                                   const std::shared_ptr<core::EventLogger>& logger)
{
    // The constructor is private, so make_shared cannot reach it, and the subscriptions below need
    // a shared_ptr to the finished object, which a constructor cannot supply.
    auto controller = std::shared_ptr<SipNetworkController>(new SipNetworkController(engine));
    controller->setEventLogger(logger);
    if (engine) {
        engine->infoCenter().addDelegate(controller, sip::kInfoCenterCategoryDefaultAccountStates);
        engine->infoCenter().addDelegate(controller, sip::kInfoCenterCategoryAccountStates);
    }
    return controller;
}

SipNetworkController::SipNetworkController(const std::shared_ptr<sip::SIP>& engine)
    : engine(engine)
{
}

SipNetworkController::~SipNetworkController() = default;

QList<SipTunnel> SipNetworkController::tunnels() const
{
    std::lock_guard guard(lock);
    return list;
}

void SipNetworkController::setTunnels(const QList<SipTunnel>& tunnels)
{
    QList<SipTunnel> distinct;
    // Equality covers all six fields, so entries that differ only in a port both stay; the first
    // of several equal entries keeps its place.
    for (const SipTunnel& tunnel : tunnels)
        if (!distinct.contains(tunnel))
            distinct << tunnel;
    std::lock_guard guard(lock);
    list = distinct;
}

// Runs the work with a live engine on its core thread, or drops it with a log line when the
// engine, thread or context is missing. The callers capture a shared_ptr to the controller, which
// keeps it alive until queued work has run.
void SipNetworkController::onCoreThread(std::function<void(sip::SIP&)> work)
{
    const auto running = engine.lock();
    core::RunLoopingThread* thread = running ? running->sipCoreThread() : nullptr;
    if (!thread || !thread->context()) {
        LOGE("SipNetworkController: no SipCoreThread");
        return;
    }
    // On the core thread itself the work runs before this returns, so a list change made there is
    // visible to the next statement.
    if (QThread::currentThread() == thread) {
        work(*running);
        return;
    }
    QMetaObject::invokeMethod(
        thread->context(),
        [weak = engine, work = std::move(work)] {
            // The engine is held weakly while the work is queued; if it is gone by then, the work
            // is skipped.
            if (const auto sip = weak.lock())
                work(*sip);
        },
        Qt::QueuedConnection);
}

void SipNetworkController::addTunnel(const SipTunnel& tunnel)
{
    onCoreThread([self = shared_from_this(), tunnel](sip::SIP&) {
        std::lock_guard guard(self->lock);
        if (self->list.contains(tunnel))
            return;
        self->list << tunnel;
        LOGI("Adding new tunnel:%@", tunnel.description());
    });
}

void SipNetworkController::removeTunnel(const SipTunnel& tunnel)
{
    onCoreThread([self = shared_from_this(), tunnel](sip::SIP&) {
        std::lock_guard guard(self->lock);
        self->list.removeAll(tunnel);
    });
}

void SipNetworkController::removeTunnels()
{
    onCoreThread([self = shared_from_this()](sip::SIP&) {
        std::lock_guard guard(self->lock);
        self->list.clear();
    });
}

void SipNetworkController::start()
{
    established = false;
    onCoreThread([self = shared_from_this()](sip::SIP& sip) {
        self->event(QStringLiteral("SNC start"));
        // updateState ignores reports until this is set, so it comes before the engine is started
        // or reloaded.
        self->trying = true;
        const QList<SipTunnel> tunnels = self->tunnels();
        if (!tunnels.isEmpty()) {
            self->index = 0;
            tunnels.first().apply();
            if (sip.isRunning()) {
                self->event(QStringLiteral("SIP Reload"));
                sip.reload();
            } else {
                self->event(QStringLiteral("SIP Start"));
                sip.start();
            }
        } else if (!sip.isRunning()) {
            self->event(QStringLiteral("SIP Start"));
            sip.start();
        }
    });
}

void SipNetworkController::stop()
{
    established = false;
    // Cleared before the engine stops, so an offline report caused by the stop is ignored and does
    // not move on to another tunnel.
    trying = false;
    cancelRetry();
    if (const auto sip = engine.lock(); sip && sip->isRunning()) {
        event(QStringLiteral("SIP stop"));
        sip->stop();
    }
    event(QStringLiteral("SNC stop"));
}

void SipNetworkController::cancelRetry()
{
    // Clearing the flag as well as the timer means that a retry which fires anyway finds false and
    // does nothing.
    retryArmed = false;
    if (const auto sip = engine.lock(); sip && sip->sipCoreThread())
        sip->sipCoreThread()->cancelPerformSelector(kRetrySelector, this);
}

void SipNetworkController::tryNextTunnel()
{
    cancelRetry();
    const QList<SipTunnel> tunnels = this->tunnels();
    // With two tunnels, a failure at index 0 gives 1 and a reload; a failure at 1 gives 2, which
    // is past the end and leads to the pause below.
    const int next = ++index;
    event(QStringLiteral("tryNextTunnel"),
          QVariantMap{{QStringLiteral("tunnelIndex"), next}, {QStringLiteral("tunnelsCount"), int(tunnels.size())}});
    if (next < tunnels.size()) {
        const SipTunnel tunnel = tunnels.at(next);
        LOGI("Trying %d tunnel: %@", next, tunnel.description());
        onCoreThread([self = shared_from_this(), tunnel](sip::SIP& sip) {
            tunnel.apply();
            self->event(QStringLiteral("SIP Reload"));
            sip.reload();
        });
        return;
    }
    LOGE("No more tunnels to try; trying again from the first in %f s", retryDelay);
    // The increment in the next call turns this into 0, the first entry; until then a negative
    // index means that no tunnel is current.
    index = -1;
    const auto sip = engine.lock();
    if (sip && sip->sipCoreThread()) {
        retryArmed = true;
        const std::weak_ptr<SipNetworkController> weak = weak_from_this();
        sip->sipCoreThread()->performSelector(
            kRetrySelector, this,
            [weak] {
                // The exchange lets one taker consume the armed flag, and the weak pointer keeps a
                // pending retry from extending the controller's life.
                if (const auto self = weak.lock(); self && self->retryArmed.exchange(false))
                    self->tryNextTunnel();
            },
            retryDelay);
    }
    event(QStringLiteral("No more tunnels"), QVariantMap{{QStringLiteral("Retry in"), 10}});
}

QString SipNetworkController::currentText() const
{
    const QList<SipTunnel> tunnels = this->tunnels();
    const int at = index;
    return at >= 0 && at < tunnels.size() ? tunnels.at(at).description() : QString();
}

void SipNetworkController::updateState(const QString& state, const QString&, const QVariantMap& userData)
{
    if (!trying)
        return;
    // An offline state without a status code does not count as a failure and changes nothing here.
    if (state == QLatin1String("AccountStateOffline") && userData.contains(QStringLiteral("statusCode"))) {
        const QVariant code = userData.value(QStringLiteral("statusCode"));
        const QVariant description = userData.value(QStringLiteral("statusDescription"));
        if (index < 0)
            LOGE("Error trying tunnel index %d >> %@/ %@:%@", int(index), state, code, description);
        else
            LOGE("Error trying tunnel %@ >> %@/ %@:%@", currentText(), state, code, description);
        event(QStringLiteral("SIP State update"),
              QVariantMap{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), code},
                          {QStringLiteral("status"), description}});
        established = false;
        tryNextTunnel();
    } else if (state == QLatin1String("AccountStateRegisteredOnlyOneTime")) {
        if (index < 0)
            LOGI("Tunnel works as expected index:%d", int(index));
        else
            LOGI("Tunnel works as expected:%@", currentText());
        // Withdraws a retry that is still pending, so it cannot reload an engine that has just
        // registered.
        cancelRetry();
        established = true;
        event(QStringLiteral("SIP State update"),
              QVariantMap{{QStringLiteral("state"), state},
                          {QStringLiteral("code"), userData.value(QStringLiteral("statusCode"))}});
    }
}

std::shared_ptr<core::EventLogger> SipNetworkController::eventLogger() const
{
    std::lock_guard guard(lock);
    return logger;
}

void SipNetworkController::setEventLogger(const std::shared_ptr<core::EventLogger>& value)
{
    std::lock_guard guard(lock);
    logger = value;
}

QVariant SipNetworkController::eventLoggerValue() const { return core::ref(eventLogger()); }

void SipNetworkController::event(const QString& name, const std::optional<QVariantMap>& data) const
{
    // The getter copies the pointer under the lock and releases it, so addEvent runs without the
    // mutex held.
    if (const auto trail = eventLogger())
        trail->addEvent(name, data);
}

} // namespace connectivity
