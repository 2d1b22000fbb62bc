#pragma once
// Both ways between the transfer ids of attachments and the messages that carry them
// ("messageCenter.lid.mgr"). The attachment modules, the screens and the store use it from their
// own threads, so both maps are changed under one lock.
#include "messaging/GroupChatMessage.h"
#include "messaging/SipSimpleSms.h"

#include <QHash>
#include <QObject>
#include <mutex>

namespace messaging {

class SmsLIDMapper : public QObject {
    Q_OBJECT
public:
    // A message without primary key is a programming error: the reverse entry needs it.
    void mapLID(qint64 lid, const SmsRef& sms);
    SmsRef smsForLID(qint64 lid) const;
    // Group rows have keys of their own table, so they are mapped apart.
    void mapLID(qint64 lid, const GroupChatMessageRef& row);
    GroupChatMessageRef groupMessageForLID(qint64 lid) const;
    // -1 when the message's key is not mapped.
    qint64 LIDForSMS(const SmsRef& sms) const;
    void unmapLID(qint64 lid);
    void unmapSMS(const SmsRef& sms);
    // Every message of the peer with this address (a conversation that goes).
    void unmapPeer(const QString& address);
    void removeAllObjects();

private:
    mutable std::mutex lock;
    QHash<qint64, SmsRef> forward;
    QHash<qint64, qint64> reverse;
    QHash<qint64, GroupChatMessageRef> groupForward;
};

} // namespace messaging
