#pragma once
// One one-to-one thread with one other person. Its rows are those whose stored person key
// (FromToTransformer::peerKeyOf) is its own: the display name, scheme, parameters and letter case
// of the peer's address may change from message to message, the person does not.
#include "messaging/SMSList.h"

#include <QDateTime>
#include <QObject>
#include <atomic>
#include <memory>

namespace messaging {

class SMSContact : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString encodedFromTo READ encodedFromTo)
    Q_PROPERTY(QString displayName READ displayName)

public:
    // The message list is read from the table when first asked for (newest page loaded), so that
    // the conversations list costs one statement however many messages each holds.
    explicit SMSContact(const QString& encodedFromTo);

    QString encodedFromTo() const;
    void setEncodedFromTo(const QString& party);
    // The match key of the thread, the same for every writer of its party strings.
    QString address() const;
    // The person key its rows carry; it stays what the first party string made it (a new party
    // string renames the thread, the person is the same).
    const QString& peerKey() const { return key; }
    std::shared_ptr<ProgressiveSMSList> messages() const;
    // The list when it was read already, else null: for walks over every conversation that must
    // not read them all.
    std::shared_ptr<ProgressiveSMSList> loadedMessages() const;

    qint64 countOfUnreadMessages() const;
    bool hasUnreadMessages() const { return countOfUnreadMessages() > 0; }
    void markAllMessagesAsRead();
    void removeAllMessages();
    void removeMessage(const SmsRef& sms);
    SmsRef findMessageByPrimaryKey(qint64 key) const;
    SmsRef findMessageContainingText(const QString& text) const;
    SmsRef latestMessage() const;
    QDateTime latestDate() const;
    QString displayName() const;

private:
    std::shared_ptr<ProgressiveSMSList> prepareSMSList() const;

    mutable std::mutex lock;
    QString party;
    const QString key;
    mutable std::once_flag listMade;
    mutable std::shared_ptr<ProgressiveSMSList> list;
    mutable std::atomic<bool> listReady{false};
};

using ContactRef = std::shared_ptr<SMSContact>;

} // namespace messaging
