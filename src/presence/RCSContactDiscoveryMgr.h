#pragma once
// Finds out which RCS capabilities another user's client has: an OPTIONS query carrying our own
// feature tags, whose answer's Contact tags are decoded into bits. Results stay in memory per
// address, count as fresh for "RCS.RCSContactDiscoveryMgr.validTime" seconds (default three
// days) and are written to the table "discovery" of the RCS database. Asked through the shared
// executor with "rcsOpt:" followed by the address, or through isRCSClient.
#include "core/RequestExecutor.h"
#include "stack/Types.h"

#include <QHash>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace presence {

class RichCommunicationSuite;

struct RCSDiscoveryData {
    QString destURL; // the queried address
    QString accURL; // our own account's address
    qint64 rawPrivateData = 0; // capability bits; 0: no RCS client
    double discoveryTime = 0; // seconds since 1970

    bool hasCapability(qint64 bit) const { return (rawPrivateData & bit) != 0; }
    void setCapability(qint64 bit, bool present);
    QString description() const;
};

class RCSContactDiscoveryMgr : public QObject,
                               public core::RequestExecutor,
                               public std::enable_shared_from_this<RCSContactDiscoveryMgr> {
public:
    static constexpr double defaultValidTime = 259200;

    // A query ready to go out from an account.
    struct Query {
        int account = -1;
        QString from;
        QString target; // request URI and To
    };
    // How a query reaches the network; the defaults use the SIP engine ("SipCoreThread").
    struct Transport {
        std::function<std::optional<Query>(int account, const QString& address)> resolve;
        std::function<bool(const stack::PagerRequest&, std::function<void(const stack::PagerOutcome&)>)> send;
        std::function<void(std::function<void()>)> post;
    };

    // Registers "rcs.discovery.instance" and the executor of "rcsOpt:".
    static std::shared_ptr<RCSContactDiscoveryMgr> create(RichCommunicationSuite* suite);
    ~RCSContactDiscoveryMgr() override;
    // Unregisters what create registered.
    void shutdown();

    void setTransport(Transport transport);
    // Creates the table "discovery" when missing; the manager is ready from then on.
    void setDatabase(sqlite3* db);
    sqlite3* database() const { return db; }
    bool dataLoaded() const { return ready.load(); }
    double discoveryValidTime() const { return validTime; }

    void processRequest(const std::shared_ptr<core::QueuedRequest>& request) override;
    bool isRCSClient(const QString& address);
    void sendOptionsTo(const QString& address, int account, const QString& callId = {});

    static qint64 decodeCapabilities(const QStringList& tags, bool video);
    // The key of an address: "user@host" without scheme, brackets, port or parameters, so that
    // an answer matches its query with or without the port.
    static QString addressKey(const QString& address);
    std::optional<RCSDiscoveryData> discoveredUser(const QString& address) const;
    int pendingCount() const;

    void doRegister() {}
    void doUnregister() {}

private:
    explicit RCSContactDiscoveryMgr(RichCommunicationSuite* suite);
    bool isFresh(const RCSDiscoveryData& data) const;
    void sendOPTIONSThread(const QString& address, int account, const QString& callId);
    void onOutcome(const QString& key, const Query& query, const stack::PagerOutcome& outcome);
    void store(const RCSDiscoveryData& data);
    void deliverPending(const QString& key, const RCSDiscoveryData& data);

    RichCommunicationSuite* suite;
    QHash<QString, RCSDiscoveryData> discoveredUsers;
    QHash<QString, std::shared_ptr<core::QueuedRequest>> requesSentByOptions;
    sqlite3* db = nullptr;
    double validTime = defaultValidTime;
    mutable QMutex lock;
    std::atomic<bool> ready{false};
    bool registered = false;
    Transport transport;
};

} // namespace presence

Q_DECLARE_METATYPE(presence::RCSDiscoveryData)
