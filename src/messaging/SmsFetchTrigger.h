#pragma once
// Asks the operator's SIP server for the messages it kept while the user was away ("MESSAGE: GET
// SMS") once an account is registered, allowed to send server commands and its command channel
// is known. Account states come from the InfoCenter's thread, the channel notification from the
// stack's: the readiness masks are guarded.
#include "sip/InfoCenter.h"

#include <QHash>
#include <QObject>
#include <mutex>

namespace messaging {

class SmsFetchTrigger : public QObject,
                        public sip::InfoCenterProtocol,
                        public std::enable_shared_from_this<SmsFetchTrigger> {
    Q_OBJECT
public:
    enum Flag { CommandChannel = 1, CommandsEnabled = 2, Registered = 4 };
    ~SmsFetchTrigger() override;

    void doBind();
    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override;
    void onCommandChannelReady(const QVariantMap& userInfo);
    void changeFlag(int flag, bool on, int accountKey);
    void doSend(int accountKey);
    int maskOf(int accountKey) const;

private:
    mutable std::mutex lock;
    QHash<int, int> masks;
    quint64 observer = 0;
};

} // namespace messaging
