#pragma once
// The one-to-one message store ("messageCenter.mgr"): the conversations, most recently active
// first; sending and resending through the engine's sender; delivery states by Call-ID;
// received and history messages (it is the message layer's in-sink); unread counts and the
// badge "bk.sipMsg"; listeners of new and changed messages.
// Screens call it on the main thread, received messages come on the stack's thread and history
// batches on their own queue: the conversation list, the Call-ID map and the listener list are
// each guarded.
#include "core/BadgeInfoProvider.h"
#include "core/IOLayer.h"
#include "messaging/MessagingServices.h"
#include "messaging/SMSContact.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <vector>

namespace messaging {

class SmsLIDMapper;

inline const QString kMessageCenterKey = QStringLiteral("messageCenter.mgr");
inline const QString kSmsBadgeKey = QStringLiteral("bk.sipMsg");

class SipSimpleMsgListenerProtocol {
public:
    virtual ~SipSimpleMsgListenerProtocol() = default;
    virtual void onNewSipSimpleSms(const SmsRef&) {}
    virtual void onUpdateSipSimpleSms(const SmsRef&) {}
};

// What the receipt module needs of the store.
class SipSimpleSmsProvider {
public:
    virtual ~SipSimpleSmsProvider() = default;
    virtual SmsRef smsByPrimKey(qint64 key) = 0;
    virtual void update(const SmsRef& sms) = 0;
};

class SipSimpleMsgManager : public QObject,
                            public core::IOInSink,
                            public SipSimpleSmsProvider,
                            public core::BadgeInfoProvider,
                            public ConversationListing,
                            public std::enable_shared_from_this<SipSimpleMsgManager> {
    Q_OBJECT
public:
    SipSimpleMsgManager();
    ~SipSimpleMsgManager() override;

    // The registry entries and the delivery observers; undone by the destructor.
    void registerInAskable();
    void observeDeliveries();

    // A stored message (primary key set) is resent instead; answers its conversation.
    ContactRef sendSMS(const SmsRef& sms, const QVariantMap& extraParams = {});
    void resendSMS(const SmsRef& sms, const QVariantMap& extraParams = {});
    // Null when the message could not be stored.
    ContactRef addSMS(const SmsRef& sms, QVariant* account = nullptr);
    void ioAddMessage(const QVariant& message) override;
    // A received message whose arrival is stored already is not stored again (and counts as
    // stored); false when it could not be stored.
    bool ioStoreMessage(const QVariant& message) override;
    // The arrivals of one batch in one transaction; they join their conversations after the
    // commit (screens never wait for it) and the listeners hear of them then, once per batch for
    // the badge. After a failed commit none of them shows.
    bool inOneCommit(const std::function<void()>& work) override;
    // A message of the server history: stored into its conversation without notifying; false
    // when it could not be stored.
    bool addHistoryMessage(const SmsRef& sms);
    // Messages of one batch (a server history page, a burst of arrivals) stored in one
    // transaction, without notifying; answers those that could not be stored.
    QList<SmsRef> addMessages(const QList<SmsRef>& batch);
    // Held by a history batch while it prepares its messages, never while it stores them: a
    // store's transaction comes before this lock, never after it.
    std::recursive_mutex& conversationsLock() { return listLock; }
    void update(const SmsRef& sms) override;
    void smsChanged(const SmsRef& sms, bool notifyListeners = false);
    SmsRef smsByPrimKey(qint64 key) override;

    QList<ContactRef> allConversations();
    // The same as values, for services that only read "encodedFromTo".
    QVariantList conversations() override;
    ContactRef requestConversationFor(const QString& partyOrUrl);
    ContactRef findOwner(const SmsRef& sms);
    void addConversation(const ContactRef& contact);
    void removeConversation(const ContactRef& contact);
    void removeAllConversations();
    void deleteTemporarySMSObjects();
    void fixConversation(const ContactRef& contact);

    qint64 countOfUnreadMessages();
    void messageNotifications(const SmsRef& sms);
    void addListener(const std::shared_ptr<SipSimpleMsgListenerProtocol>& listener);
    void removeListener(const std::shared_ptr<SipSimpleMsgListenerProtocol>& listener);
    std::shared_ptr<SmsLIDMapper> lidMapper() const { return mapper; }

    // The layer's in-sink, in-modules and the out chains "id" and "escape+id".
    void initializeIoLayer(core::IOLayer* layer);

    // Delivery outcomes of the engine's sender, by Call-ID.
    void onMessageSent(const QString& callId);
    void onMessageNotSent(const QString& callId);
    // Marks every message left sending by an earlier run as failed.
    static void failLeftoverSending();

    bool providerIsOn() const;
    void registerToBadgeManager();
    void notifyBadgeProvider();
    QString badgeKey() const override { return kSmsBadgeKey; }
    qint64 currentBadgeValue() override { return countOfUnreadMessages(); }

private:
    // stored: its row was stored already (a committed batch), it only joins its conversation.
    ContactRef internalAddMessage(const SmsRef& sms, bool stored = false);
    bool storedBefore(const QString& arrivalKey);
    void ensureConversationsAreLoaded();
    ContactRef findByPeerLocked(const QString& peerKey) const;
    QString generateAndMapCallId(const SmsRef& sms, const QString& prefix = QString());
    void dispatch(const SmsRef& sms, const QVariant& account, const QVariantMap& extraParams, bool resend);
    QVariant accountFor(const SmsRef& sms) const;
    std::vector<std::shared_ptr<SipSimpleMsgListenerProtocol>> liveListeners();
    void tellUpdated(const SmsRef& sms);

    std::recursive_mutex listLock;
    bool loaded = false;
    QList<ContactRef> list;
    std::mutex callIdLock;
    QHash<QString, SmsRef> callIds;
    std::mutex listenersLock;
    std::vector<std::weak_ptr<SipSimpleMsgListenerProtocol>> listeners;
    std::mutex unreadLock;
    qint64 cachedUnread = -1;
    std::shared_ptr<SmsLIDMapper> mapper;
    QList<quint64> observers;
    bool registered = false;
};

} // namespace messaging
