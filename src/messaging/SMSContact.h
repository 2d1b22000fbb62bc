#pragma once
// One one-to-one thread with one other party. Its rows are those whose peer address (the part
// of the party string between 0x02 and 0x03) is its own: the display part of a party string may
// change from message to message, the address does not, so a renamed peer keeps one thread.
#include "messaging/SMSList.h"

#include <QDateTime>
#include <QObject>
#include <memory>

namespace messaging {

class SMSContact : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString encodedFromTo READ encodedFromTo)
    Q_PROPERTY(QString displayName READ displayName)

public:
    // Builds the message list from the table (newest page loaded).
    explicit SMSContact(const QString& encodedFromTo);

    QString encodedFromTo() const;
    void setEncodedFromTo(const QString& party);
    // The match key of the thread, the same for every writer of its party strings.
    QString address() const;
    std::shared_ptr<ProgressiveSMSList> messages() const { return list; }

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

    // The needle rows of a party are found with: its address between the two separators.
    static QString addressNeedle(const QString& partyOrUrl);

private:
    void prepareSMSList();

    mutable std::mutex lock;
    QString party;
    std::shared_ptr<ProgressiveSMSList> list;
};

using ContactRef = std::shared_ptr<SMSContact>;

} // namespace messaging
