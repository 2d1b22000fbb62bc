/*
 * Turns a tunnel's fields into the keys of the stored "Tunnel" setting and merges them there. The
 * same map goes to the event trail, so the trail shows the values as they were meant to be
 * written. Validity is a separate question for the caller: apply does not ask it.
 */
#include "connectivity/SipTunnel.h"

#include "core/Askable.h"
#include "core/EventLogger.h"
#include "core/Format.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"

#include <QHash>

namespace connectivity {

namespace {
const QString kTunnelKey = QStringLiteral("Tunnel");
}

bool SipTunnel::isValid() const { return !host.isEmpty() && !listenerHost.isEmpty() && port > 0 && listenerPort > 0; }

QString SipTunnel::description() const
{
    return core::format(QStringLiteral("[SipTunnel %@:%d -> %@:%d  SIP:%@:%d]"), host, port, listenerHost, listenerPort,
                        sipServer, sipPort);
}

QVariantMap SipTunnel::settingValues() const
{
    return {{QStringLiteral("enabled"), true},
            {QStringLiteral("singlePacketMode"), false},
            {QStringLiteral("tunnel_in"), host},
            {QStringLiteral("in_port"), port},
            {QStringLiteral("tunnel_out"), listenerHost},
            {QStringLiteral("out_port"), listenerPort},
            {QStringLiteral("remote_sip"), sipServer},
            {QStringLiteral("sip_port"), sipPort}};
}

void SipTunnel::apply() const
{
    auto& defaults = platform::UserDefaults::standard();
    const QVariant current = defaults.object(kTunnelKey);
    const QVariantMap values = settingValues();
    // The merge works on a copy that is stored back whole. A stored value that is not a map
    // converts to an empty one, so the result then holds just the eight keys.
    if (current.isValid()) {
        QVariantMap tunnel = current.toMap();
        for (auto it = values.begin(); it != values.end(); ++it)
            tunnel.insert(it.key(), it.value());
        defaults.setObject(kTunnelKey, tunnel);
    }
    LOGI("Applying tunnel for usage:%@", description());
    if (const auto trail = core::Askable::askFor(core::kSipManagerNetCtrlEvents))
        trail->addEvent(QStringLiteral("Configure tunnel"), values);
}

size_t qHash(const SipTunnel& tunnel, size_t seed)
{
    // Ports are left out: tunnels that differ only there share a hash and are told apart by
    // operator==, while equal tunnels still hash equally.
    return qHashMulti(seed, tunnel.host, tunnel.listenerHost, tunnel.sipServer);
}

} // namespace connectivity
