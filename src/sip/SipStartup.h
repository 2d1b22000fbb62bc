#pragma once
// The stack start-up that SIP::start runs, step by step, and the transport records it builds.
#include "stack/Types.h"

#include <QVariantMap>

namespace sip {

class SIP;

class SipStartup {
public:
    // Every top-level user-defaults value.
    static QVariantMap settingsSnapshot();
    // True when the stack started with at least one transport.
    static bool run(SIP& engine, const QVariantMap& values);

    // The name servers the stack asks, from the settings and the system resolver's list; an
    // empty list with useSystem: the system's own resolution.
    struct NameServers {
        bool useSystem = true;
        QStringList servers;
    };
    static NameServers nameServers(const QVariantMap& values, const QStringList& systemServers);
    // The first name servers of a resolv.conf text, in order.
    static QStringList systemNameServers(const QString& resolvConf);
    static stack::EndpointConfig endpointConfig(SIP& engine, const QVariantMap& values);
    static stack::TransportConfig sipTransportConfig(const QVariantMap& values, stack::TransportType type);
    static int clockRateFor(qint64 sndClockRate, bool slowDevice);
};

} // namespace sip
