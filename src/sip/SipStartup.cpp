/*
 * Turns the user defaults into an endpoint configuration and brings the SIP stack up with it. run
 * builds the media engine, the audio bridge and the endpoint as locals, wires listener,
 * capabilities, packet handler and modules to the endpoint, and only then starts it and creates
 * the transports. The finished objects move into the engine under its stack lock, and a start that
 * failed or has no transport is taken down again through the engine's own cleanup. The functions
 * that choose clock rate and name servers work on their arguments alone.
 */
#include "sip/SipStartup.h"

#include "accounts/MemberSecrets.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "sip/CodecPolicy.h"
#include "sip/Keys.h"
#include "sip/NameServers.h"
#include "sip/OwnSipPacketHandler.h"
#include "sip/PJSipExtModule.h"
#include "sip/SIP.h"
#include "sip/Settings.h"
#include "sip/SipCall.h"
#include "sip/SipMwi.h"
#include "sip/SipOwnImplementationProtocol.h"
#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"

#include <QFile>

namespace sip {

using settings::boolOf;
using settings::intOf;
using settings::stringOf;

namespace {

const QString kZeroAddress = QStringLiteral("0.0.0.0");

void logSkipped(const char* what) { LOGI("%@: no counterpart in this stack, skipped", QString::fromLatin1(what)); }

// Adds a host only when useStunServer is on. The configured stunServer is taken if it is set and
// discoverServer is off; otherwise the SIP server itself is used. With stunServer "a", server "b"
// and discoverServer on, the host is "b".
void setupStun(stack::EndpointConfig& cfg, const QVariantMap& values)
{
    const bool useStun = boolOf(values, QStringLiteral("useStunServer"));
    if (!useStun && !boolOf(values, QStringLiteral("useDnsSrv")))
        return;
    const QString stunServer = stringOf(values, QStringLiteral("stunServer"));
    const QString host = useStun && !boolOf(values, QStringLiteral("discoverServer")) && !stunServer.isEmpty()
        ? stunServer
        : stringOf(values, QStringLiteral("server"));
    if (!useStun || host.isEmpty())
        return;
    if (cfg.stunServers.size() >= 8)
        LOGE("Error,too many STUN servers");
    else
        cfg.stunServers.append(host);
}

void setupMedia(stack::EndpointConfig& cfg, const QVariantMap& values)
{
    cfg.jbInit = -1;
    cfg.jbMinPre = 80;
    cfg.jbMaxPre = -1;
    cfg.jbMax = 400;
    const bool slow = CodecPolicy::isDeviceSlow();
    // Both rates get the same value, and run later builds the audio bridge with it.
    cfg.clockRate = cfg.sndClockRate = SipStartup::clockRateFor(intOf(values, QStringLiteral("sndClockRate")), slow);
    if (slow)
        LOGI("isDeviceSlow=YES limiting clock_rate to 8kHz");
    LOGI("Using clock rate = %d Hz", cfg.clockRate);
    // A missing or unknown enableEC value matches no branch and leaves the echo fields at the
    // defaults of EndpointConfig.
    const QString ec = stringOf(values, QStringLiteral("enableEC"));
    if (ec == QLatin1String("disabled")) {
        cfg.echoTailMs = 0;
        LOGI("EC not used");
    } else if (ec == QLatin1String("software")) {
        cfg.echoOptions = 64;
        cfg.echoTailMs = 200;
        LOGI("EC used in software mode");
    } else if (ec == QLatin1String("hardware")) {
        cfg.echoTailMs = 200;
        LOGI("EC used in hardware mode");
    }
    cfg.ice = boolOf(values, QStringLiteral("useICE"));
    cfg.txNoiseReduction = boolOf(values, QStringLiteral("enableTxNoiseReduction"));
}

// Asks for the enabled flag, three non-empty texts and three ports above 0. The outcome goes to
// the log only; the endpoint configuration is not passed in here. The settings are logged through
// describeMasked rather than as they are.
void checkTunnel(const QVariantMap& values)
{
    const QVariantMap tunnel = values.value(QStringLiteral("Tunnel")).toMap();
    LOGI("Tunnel settings %@", accounts::secrets::describeMasked(tunnel));
    const auto text = [&](const char* key) { return !stringOf(tunnel, QLatin1String(key)).isEmpty(); };
    const auto port = [&](const char* key) { return intOf(tunnel, QLatin1String(key)) > 0; };
    if (boolOf(tunnel, QStringLiteral("enabled")) && text("tunnel_in") && text("tunnel_out") && text("remote_sip")
        && port("in_port") && port("out_port") && port("sip_port"))
        LOGI("Success in tunnel setup");
    else
        LOGI("Disabled tunnel setup");
}

// A configured agent name is used unchanged; without one the text is built from the bundle, as in
// "Phone 1.2(34)".
QString userAgent(const QVariantMap& values)
{
    const QString configured = stringOf(values, QStringLiteral("sipAgentName"));
    if (!configured.isEmpty())
        return configured;
    return core::format(QStringLiteral("%@ %@(%@)"), platform::Bundle::displayName(), platform::Bundle::shortVersion(),
                        platform::Bundle::buildVersion());
}

// TLS, TCP and UDP each on its own: one that cannot be made leaves the others.
int createTransports(stack::Endpoint& endpoint)
{
    SIP::registerThreadToPjsip();
    int created = 0;
    for (const auto type : {stack::TransportType::Tls, stack::TransportType::Tcp, stack::TransportType::Udp}) {
        // The snapshot is taken anew for each transport, so these values come from the user
        // defaults as they are now and not from the map that run was given.
        const auto config = SipStartup::sipTransportConfig(SipStartup::settingsSnapshot(), type);
        if (stack::ok(endpoint.createTransport(type, config)))
            ++created;
        else
            LOGE("failed to create transport %@", stack::transportName(type));
    }
    return created;
}

} // namespace

QVariantMap SipStartup::settingsSnapshot() { return platform::UserDefaults::standard().dictionaryRepresentation(); }

// A slow device gets 8000 whatever the setting says. Otherwise only 8000 and 16000 are kept, and
// everything else becomes 48000, so both 44100 and an unset 0 end there.
int SipStartup::clockRateFor(qint64 sndClockRate, bool slowDevice)
{
    if (slowDevice)
        return 8000;
    return sndClockRate == 8000 || sndClockRate == 16000 ? int(sndClockRate) : 48000;
}

QStringList SipStartup::systemNameServers(const QString& resolvConf)
{
    QStringList servers;
    for (const QString& line : resolvConf.split(QLatin1Char('\n'))) {
        // simplified() turns tabs and runs of blanks into single spaces, so the split gives clean
        // words. A commented-out entry has "#" or "#nameserver" as its first word and is passed
        // over.
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2 && words[0] == QLatin1String("nameserver"))
            servers.append(words[1]);
    }
    return servers;
}

// Puts the two fixed servers first and adds at most two from the system, in their order. A system
// list of the zero address, A, B and C gives the fixed two, A and B.
SipStartup::NameServers SipStartup::nameServers(const QVariantMap& values, const QStringList& systemServers)
{
    const QStringList fixed{QLatin1String(kPrimaryNameServer), QLatin1String(kSecondaryNameServer)};
    QStringList collected = fixed;
    int fromSystem = 0;
    for (const QString& server : systemServers) {
        // Skipped before the limit is checked, so a zero address does not use up one of the two
        // system places.
        if (server == kZeroAddress)
            continue;
        if (fromSystem == 2)
            break;
        if (collected.size() >= 4) {
            LOGE("Error: too many DNS servers");
            break;
        }
        collected.append(server);
        ++fromSystem;
    }
    // Three outcomes: system DNS without SRV leaves everything to the system's resolution with an
    // empty list; system DNS with SRV gives the two fixed servers only; without system DNS the
    // whole collected list is used.
    const bool useSystem = boolOf(values, QStringLiteral("useSystemDNS"));
    const bool useSrv = boolOf(values, QStringLiteral("useDnsSrv"));
    if (useSystem && !useSrv)
        return {true, {}};
    if (useSystem)
        return {false, fixed};
    return {false, collected};
}

// Fills the configuration from the settings in a fixed order, with the engine's modules called in
// the middle. Settings without an equivalent here are only logged as skipped.
stack::EndpointConfig SipStartup::endpointConfig(SIP& engine, const QVariantMap& values)
{
    stack::EndpointConfig cfg;
    LOGI("Enabling SIP logging.");
    if (!stringOf(values, QStringLiteral("logFileName")).isEmpty())
        logSkipped("logFileName");

    setupStun(cfg, values);
    QFile resolv(QStringLiteral("/etc/resolv.conf"));
    // At most 64 KiB are read. A file that cannot be opened counts as empty text, which leaves the
    // collected list with the fixed servers alone.
    const QString resolvText = resolv.open(QIODevice::ReadOnly) ? QString::fromUtf8(resolv.read(64 * 1024)) : QString();
    const NameServers dns = nameServers(values, systemNameServers(resolvText));
    cfg.useSystemNameServers = dns.useSystem;
    cfg.nameServers = dns.servers;
    cfg.dnsSrv = boolOf(values, QStringLiteral("useDnsSrv"));

    cfg.userAgent = userAgent(values);
    setupMedia(cfg, values);
    // The marker version is 0 while the feature is off and is otherwise held within 0 to 99, so a
    // setting of 150 becomes 99. The clamp runs on the 64-bit value, before the narrowing to int.
    cfg.registerTagMarkerVersion = boolOf(values, QStringLiteral("enableQuendelAtaga"))
        ? int(std::clamp<qint64>(intOf(values, QStringLiteral("quendelAtagaVersion")), 0, 99))
        : 0;
    // Modules are handed a configuration that already has name servers, user agent and media
    // values. The flags, timers and call limit further down are assigned afterwards, so a module
    // cannot change those.
    for (const auto& module : engine.extModules())
        module->onPJSuaInitConfig(cfg);
    checkTunnel(values);

    cfg.forceLooseRoute = boolOf(values, QStringLiteral("forceLoosRoute"));
    cfg.unsolicitedMwi = boolOf(values, QStringLiteral("enableUnsolicitedMwi"));
    if (boolOf(values, QStringLiteral("natTypeInSDP")))
        logSkipped("natTypeInSDP");
    cfg.compactForm = boolOf(values, QStringLiteral("useCompactHeader"));
    cfg.rport = boolOf(values, QStringLiteral("enableRport"));
    cfg.timers.t1Ms = 1500;
    cfg.timers.t2Ms = 5000;
    cfg.timers.t4Ms = 5000;
    // Set on its own instead of following from T1: the usual 64 times T1 would be 96 seconds here,
    // not 6.
    cfg.timers.transactionTimeoutMs = 6000;
    cfg.maxCalls = 2;
    // Kept by the stack layer itself or not offered by it.
    for (const char* fixed : {"memory pool", "VAD, sound auto-close, media threads and quality",
                              "hang-up of forked calls", "TCP switch for large requests",
                              "global SRTP defaults (each account sets its own)", "QoS type and flags (DSCP only)"})
        logSkipped(fixed);
    return cfg;
}

// Builds the record for one transport type from the settings; createTransports calls it once for
// each type.
stack::TransportConfig SipStartup::sipTransportConfig(const QVariantMap& values, stack::TransportType type)
{
    stack::TransportConfig t;
    t.dscp = 40;
    const qint64 port = intOf(values, QStringLiteral("sipPort"));
    // A port outside 0 to 65535 is replaced by a random one. Port 0 matches neither branch and
    // keeps the default of TransportConfig.
    if (port > 65535 || port < 0) {
        LOGE("Error: local-port argument value (expecting 0-65535)");
        t.port = SIP::rnd(5001, 13222);
    } else if (port != 0) {
        // TLS moves one port up so that it does not share TCP's number: a sipPort of 5060 gives
        // 5060 for UDP and TCP and 5061 for TLS.
        t.port = int(type == stack::TransportType::Tls ? port + 1 : port);
    }
    // The server is checked unless the settings turn it off in so many words.
    t.verifyServer = !settings::isExplicitlyNo(values, QStringLiteral("transportVerifyTLS"));
    // The host name check follows the certificate check, so turning verification off in the
    // settings turns off both.
    t.verifyHostName = t.verifyServer;
    // On the VPN's address while it has one, the transports' traffic stays inside the tunnel.
    const QString vpn = boolOf(values, QStringLiteral("useVpnIfActive")) ? SIP::vpnAddress() : QString();
    // An active VPN address takes precedence over the configured boundAddr, which serves only when
    // useVpnIfActive is off or no VPN address is found.
    const QString bound = vpn.isEmpty() ? stringOf(values, QStringLiteral("boundAddr")).trimmed() : vpn;
    if (!bound.isEmpty()) {
        t.boundAddress = bound;
        LOGI("setupBoundAndPublicAddr boundAddr=%@", bound);
    }
    const QString publicAddress = stringOf(values, QStringLiteral("publicAddr")).trimmed();
    if (!publicAddress.isEmpty()) {
        t.publicAddress = publicAddress;
        LOGI("setupBoundAndPublicAddr publicAddr=%@", publicAddress);
    }
    LOGI(" using %d", t.port);
    return t;
}

// Returns true only after the endpoint has started, at least one transport exists and the engine
// owns all the parts. Must not be called while the engine still holds an endpoint: that start is
// refused and the running stack stays.
bool SipStartup::run(SIP& engine, const QVariantMap& values)
{
    engine.mIsShutingdown = false;
    SIP::registerThreadToPjsip();
    {
        // A new bridge has no sound device until a call needs it.
        std::lock_guard guard(engine.soundDeviceLock);
        engine.mNullSoundDevice = true;
    }
    LOGI("User defaults: %@", accounts::secrets::describeMasked(values));
    if (engine.mEndpoint) {
        LOGE("SIP start: the stack is already running");
        return false;
    }
    const stack::EndpointConfig cfg = endpointConfig(engine, values);
    // Everything is built in locals first, so other threads find nothing half wired in the engine.
    // The bridge is made on the media engine, and the endpoint then gets a plain pointer to the
    // bridge, so the three have to be kept together.
    auto media = std::make_unique<stack::MediaEngine>();
    auto bridge = std::make_unique<stack::AudioBridge>(*media, cfg.clockRate);
    auto endpoint = std::make_unique<stack::Endpoint>(cfg);
    engine.mwi().setUnsolicitedEnabled(cfg.unsolicitedMwi);
    // Listener, capabilities, handlers and modules are all set before start(), so that they are in
    // place for the first packet.
    endpoint->setListener(&engine);
    // A MESSAGE is answered once it is stored (sip/MessageIntake).
    endpoint->deferMessageAnswers(true);
    endpoint->setAudioBridge(bridge.get());
    // The engine joins a call to the sound device when its media turns active.
    endpoint->setConnectCallsToSoundDevice(false);
    // Translates device events into the engine's numeric operations: 1 before opening, 0 before
    // closing, -1 once closed. Opened needs no action.
    bridge->onDeviceEvent = [&engine](stack::SoundDeviceEvent event) {
        switch (event) {
        case stack::SoundDeviceEvent::WillOpen: (void)engine.on_snd_dev_operation(1); break;
        case stack::SoundDeviceEvent::WillClose: (void)engine.on_snd_dev_operation(0); break;
        case stack::SoundDeviceEvent::Closed: (void)engine.on_snd_dev_operation(-1); break;
        case stack::SoundDeviceEvent::Opened: break;
        }
    };

    if (boolOf(values, QStringLiteral("enableSpeaker"))
        || stringOf(values, QStringLiteral("enableSpeaker")) == "always on")
        logSkipped("enableSpeaker");
    endpoint->addCapability(QStringLiteral("Allow"), QStringLiteral("MESSAGE"));
    endpoint->addCapability(QStringLiteral("Accept"), QStringLiteral("text/plain"));
    endpoint->addCapability(QStringLiteral("Accept"), QStringLiteral("message/imdn+xml"));
    OwnSipPacketHandler::instance().setupHandler(*endpoint);
    if (core::Askable::keyRegistered(sip::kTypingManagerInstance))
        LOGI("TypingManager.instance has no INFO registration in this build");
    for (const auto& module : engine.extModules())
        module->doRegister(*endpoint);
    // The strategy wraps each call's media transport; only one present at stack start counts.
    if (const auto own = core::Askable::askFor(sip::kSipOwnImplementation)) {
        // The hook captures the endpoint's plain address. That address stays the same when the
        // unique_ptr is moved into the engine below, because the move hands over ownership and
        // does not relocate the object.
        endpoint->setMediaTransportHook([own, ep = endpoint.get()](int call, int mediaIndex) {
            const auto data = std::static_pointer_cast<SipCall>(ep->callUserData(call));
            return own->on_create_media_transport(call, unsigned(mediaIndex), data);
        });
    }

    // A failed start does not return here. The objects must first reach the engine, where the
    // check further down lets sip_cleanup take them down.
    bool started = stack::ok(endpoint->start());
    if (!started)
        LOGE("failed to startPJsua");
    const int transports = createTransports(*endpoint);
    // Fewer than three transports is only logged; the start goes on as long as one of them was
    // made.
    if (transports < 3)
        LOGE("failed to create transport: %d of 3 made", transports);

    {
        // What the transports and the accounts' media bind to now: a later change of the VPN's
        // address is worth a restart, the same address is not.
        std::lock_guard vpnGuard(engine.vpnLock);
        engine.mBoundVpnAddress = SIP::vpnAddress();
    }
    {
        // Configuration, media, bridge and endpoint change hands under one lock, so a thread
        // holding stackLock sees either none or all of them. vpnLock has been released by now, so
        // the two locks are not nested here.
        std::lock_guard stackGuard(engine.stackLock);
        engine.mCfg = cfg;
        engine.mMedia = std::move(media);
        engine.mBridge = std::move(bridge);
        engine.mEndpoint = std::move(endpoint);
    }
    if (!started || transports == 0) {
        // Kept, a stack that serves nothing would make every later start fail as already running:
        // it goes as a stop takes it down, and the next start (a reload) begins anew.
        engine.sip_cleanup(3);
        return false;
    }

    LOGI("stack configuration: %@, name servers %@ (system %@), STUN %@, clock rate %d", cfg.userAgent,
         cfg.nameServers.join(QLatin1Char(',')), cfg.useSystemNameServers ? 1 : 0, cfg.stunServers.join(','),
         cfg.clockRate);
    engine.listDevs();
    // A desktop's network counts as Wi-Fi: there is no cellular data here.
    CodecPolicy::apply(*engine.mEndpoint, QStringLiteral("wifiCodecs."));
    // sip_ringback_start and sip_ring_stop join and part this port. A negative slot does not fail
    // the start: they skip the bridge then, and only the ringback tone is missing.
    engine.mRingbackSlot = engine.mBridge->addTone(stack::TonePlayer::ringback(), QStringLiteral("ringback"));
    if (engine.mRingbackSlot < 0)
        LOGE("failed on sip_ring_init->pjsua_conf_add_port");
    // Set last, once codecs, device list and ringback slot are ready.
    engine.mStartDone = true;
    return true;
}

} // namespace sip
