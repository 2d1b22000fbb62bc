#pragma once
// The RCS capabilities announced in the 3GPP feature tags of our Contact: in the answers to
// OPTIONS and in our own capability queries. Three sets of tags: always, while the request
// belongs to a call in progress, and otherwise; the always set follows the application's
// codecs and services. Owns the capability discovery and its database "RCS_database.sqlite".
#include "core/RuledSet.h"
#include "sip/PJSipExtModule.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

struct sqlite3;

namespace presence {

class RCSAutoCapAnalyzer;
class RCSContactDiscoveryMgr;

class RichCommunicationSuite : public QObject,
                               public sip::PJSipExtModule,
                               public std::enable_shared_from_this<RichCommunicationSuite> {
public:
    static constexpr int maxTags = 20;

    // The boot step: a suite with its rules and first tags, in the SIP engine's extensions.
    static std::shared_ptr<RichCommunicationSuite> setupAndEnable();
    // Opens (creates) the database and registers "rcs.instance".
    static std::shared_ptr<RichCommunicationSuite> create(const QString& databaseName
                                                          = QStringLiteral("RCS_database.sqlite"));
    ~RichCommunicationSuite() override;
    // Unregisters "rcs.instance" and the discovery and closes the database.
    void shutdown();

    // The rules and always tags of the boot step.
    void enableDefaults();
    // mode 1: in call, 2: not in call, else always.
    void setCapability(const QString& tag, bool enabled, int mode);
    // modes: bit 1 the in-call set, bit 2 the not-in-call set.
    void setRuleFor(const QString& tag, const QString& dependency, int rule, int modes);

    void doRegister(stack::Endpoint& endpoint) override;
    void doUnregister(stack::Endpoint& endpoint) override;

    // The tags to announce: always, then in-call when callId is a call in progress, else
    // not-in-call; at most maxTags.
    QStringList obtainCapabilities(const QString& callId);
    bool isRCSClient(const QString& uri);

    QSet<QString> alwaysCaps() const;
    QSet<QString> inCallCaps() const;
    QSet<QString> notInCallCaps() const;
    RCSAutoCapAnalyzer& autoCap() const { return *analyzer; }
    const std::shared_ptr<RCSContactDiscoveryMgr>& discovery() const { return discoveryMgr; }
    sqlite3* database() const { return db; }

    // Whether a SIP Call-ID is a call in progress; the default asks the SIP engine.
    void setCallInProgress(std::function<bool(const QString& callId)> check);

private:
    RichCommunicationSuite() = default;

    mutable QMutex lock;
    core::RuledSet<QString> always;
    core::RuledSet<QString> inCall;
    core::RuledSet<QString> notInCall;
    std::shared_ptr<RCSContactDiscoveryMgr> discoveryMgr;
    std::unique_ptr<RCSAutoCapAnalyzer> analyzer;
    sqlite3* db = nullptr;
    std::function<bool(const QString&)> callInProgress;
    bool registered = false;
};

} // namespace presence
