#pragma once
// One candidate route to the SIP server: a local entry that relays to a far end, which relays to
// the SIP server. Applying it writes it into the engine's "Tunnel" setting, read at every start.
#include <QString>
#include <QVariantMap>

namespace connectivity {

struct SipTunnel {
    QString host;
    QString listenerHost;
    int port = 0;
    int listenerPort = 0;
    QString sipServer;
    int sipPort = 0;

    bool isValid() const;
    // "[SipTunnel host:port -> listenerHost:listenerPort  SIP:sipServer:sipPort]"
    QString description() const;
    // The eight values a tunnel writes into "Tunnel".
    QVariantMap settingValues() const;
    // Writes them into the existing "Tunnel" dictionary (nothing when there is none), keeping its
    // other keys, and adds "Configure tunnel" to the controller's event trail when there is one.
    void apply() const;

    bool operator==(const SipTunnel& other) const = default;
};

size_t qHash(const SipTunnel& tunnel, size_t seed = 0);

} // namespace connectivity
