/*
 * Keeps the conversation list, newest thread first, and moves messages between it, the message
 * table and the SIP layer. An outgoing message is stored, dispatched under a Call-ID and settled
 * when a notification with that Call-ID comes back. An incoming one is checked against its arrival
 * key, stored, put into its thread and told to listeners, singly or as a batch after its commit.
 * The conversations and their loaded flag share one recursive lock; Call-IDs, listeners and the
 * cached unread count have their own. Registration, observing and the IO setup need the manager to
 * be owned by a shared_ptr already.
 */
#include "messaging/SipSimpleMsgManager.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "messaging/FromToTransformer.h"
#include "messaging/HistoryMode.h"
#include "messaging/InBandIds.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"
#include "sip/SIP.h"
#include "sip/SipSmsSender.h"

#include <QDateTime>
#include <algorithm>
#include <sqlite3.h>

namespace messaging {

namespace {

using ListGuard = std::lock_guard<std::recursive_mutex>;

// The arrivals of the batch this thread is committing (inOneCommit), told after its commit.
thread_local QList<SmsRef>* batchArrivals = nullptr;

const QMetaObject* table() { return &SipSimpleSms::staticMetaObject; }

const QString kTextReplacement = QStringLiteral("msgCntRep");

// Seconds with a millisecond fraction, the unit of the record times.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QVariant defaultAccount() { return core::Askable::askForObject(accounts::kAccountsAccountsDef); }

} // namespace

SipSimpleMsgManager::SipSimpleMsgManager()
    : mapper(std::make_shared<SmsLIDMapper>())
{
}

SipSimpleMsgManager::~SipSimpleMsgManager()
{
    for (const quint64 id : observers)
        core::NotificationCenter::defaultCenter().removeObserver(id);
    // Only an instance that registered the keys takes them back; destroying another one leaves
    // them in place.
    if (registered)
        for (const core::KeyBase* key : std::initializer_list<const core::KeyBase*>{
                 &messaging::kMessageCenterMgr, &messaging::kMessageCenterMgrUnreadCount,
                 &messaging::kMessageCenterLidMgr})
            core::Askable::unregisterKey(*key);
}

// Must run once a shared_ptr owns the manager, so not from the constructor: before that
// weak_from_this() is empty and the sources would find no manager. The weak pointers keep the
// registry from prolonging the manager's life; once it is gone the unread count answers 0 and the
// mapper an empty value.
void SipSimpleMsgManager::registerInAskable()
{
    const std::weak_ptr<SipSimpleMsgManager> weak = weak_from_this();
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("returnSelf"), [weak] { return core::ref(weak.lock()); }, messaging::kMessageCenterMgr);
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("countOfUnreadMessages"),
        [weak] {
            const auto self = weak.lock();
            return self ? QVariant(self->countOfUnreadMessages()) : QVariant(qint64(0));
        },
        messaging::kMessageCenterMgrUnreadCount);
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("lidMapper"),
        [weak] {
            const auto self = weak.lock();
            return self ? core::ref(self->lidMapper()) : QVariant();
        },
        messaging::kMessageCenterLidMgr);
    registered = true;
}

void SipSimpleMsgManager::observeDeliveries()
{
    const std::weak_ptr<SipSimpleMsgManager> weak = weak_from_this();
    auto& center = core::NotificationCenter::defaultCenter();
    // The Call-ID in the notification is the one dispatch() mapped to the record. The ids returned
    // here are kept because the destructor needs them to remove the observers.
    observers << center.addObserver(sip::kMessageDelivered, nullptr, [weak](const core::Notification& n) {
        if (const auto self = weak.lock())
            self->onMessageSent(n.userInfo.value(QStringLiteral("Call-ID")).toString());
    });
    observers << center.addObserver(sip::kMessageNotDelivered, nullptr, [weak](const core::Notification& n) {
        if (const auto self = weak.lock())
            self->onMessageNotSent(n.userInfo.value(QStringLiteral("Call-ID")).toString());
    });
}

// Makes the manager the sink for incoming messages and sets up the modules around it. Two outgoing
// chains are offered: one with the id generator alone, and one that lists the escaper before it,
// which dispatch() selects for records of the sssdQN dialect.
void SipSimpleMsgManager::initializeIoLayer(core::IOLayer* layer)
{
    if (!layer) {
        LOGE("IOLayer expected to be valid");
        return;
    }
    layer->setInSink(shared_from_this());
    layer->addInModule(std::make_shared<ConfIDResponder>());
    auto receiver = std::make_shared<ConfReciever>();
    receiver->setProvider(std::static_pointer_cast<SipSimpleSmsProvider>(shared_from_this()));
    layer->addInModule(receiver);
    layer->addInModule(std::make_shared<SipRawTextHandler>());
    layer->addOutChain({std::make_shared<ConfIDGenerator>()}, kChainId);
    layer->addOutChain({std::make_shared<SipRawTextEscaper>(), std::make_shared<ConfIDGenerator>()}, kChainEscapeAndId);
}

// Meant for the start, before anything is sent. The map from Call-ID to record lives in memory, so
// a row left sending by an earlier run can no longer be matched to a notification. Run later, it
// would also fail the rows of messages still under way. Only rows change here, not records already
// loaded.
void SipSimpleMsgManager::failLeftoverSending()
{
    core::AutoSerializer::execSQL(QStringLiteral("UPDATE :table SET transportState=? WHERE transportState=?"),
                                  {int(ssstrFailed), int(ssstrSending)}, table());
}

// Looks up the account by the message's own party and falls back to the default one when that
// party is empty or unknown. The result can still be empty if there is no default; addSMS() and
// dispatch() each deal with that.
QVariant SipSimpleMsgManager::accountFor(const SmsRef& sms) const
{
    if (!sms->fromWho().isEmpty()) {
        const QString url = FromToTransformer::sipUrlOf(sms->fromWho());
        const QVariant found = core::Transform::transform(url, accounts::kMemberMgrUrl2member);
        if (!core::isEmptyValue(found))
            return found;
        LOGW("Requested send of sms with account url:%@, however account can't be found! Using default instead!", url);
    }
    return defaultAccount();
}

ContactRef SipSimpleMsgManager::sendSMS(const SmsRef& sms, const QVariantMap& extraParams)
{
    if (!sms)
        return nullptr;
    // A key of 0 or more means the message already has a row, so it is sent again instead of being
    // added twice. It is set to failed first because resendSMS() turns away every other state.
    if (sms->primKey() >= 0) {
        sms->setTransportState(ssstrFailed);
        resendSMS(sms, extraParams);
        const ContactRef owner = findOwner(sms);
        if (!owner)
            LOGE("Resent message has no conversation: %@", sms->description());
        return owner;
    }
    // State and type are set before addSMS(), so the row is written with them. Storing has to come
    // before dispatching as well, because the receipt code is made from the primary key. A message
    // that could not be stored is not sent.
    sms->setTransportState(ssstrSending);
    sms->setType(ssstOutcomingSMS);
    QVariant account;
    const ContactRef owner = addSMS(sms, &account);
    if (!owner)
        return nullptr;
    dispatch(sms, account, extraParams, false);
    return owner;
}

void SipSimpleMsgManager::resendSMS(const SmsRef& sms, const QVariantMap& extraParams)
{
    if (!sms)
        return;
    if (sms->transportState() != ssstrFailed) {
        LOGW("Wanted to resend SMS which is not failed to send: %@", sms->description());
        return;
    }
    const QVariant account = accountFor(sms);
    // Stored before dispatch(), which may set the state back to failed at once when there is no
    // account; the other order would overwrite that result with sending.
    sms->setTransportState(ssstrSending);
    smsChanged(sms);
    dispatch(sms, account, extraParams, true);
}

// Builds the context and body and hands the message to the SIP sender. The record must have its
// primary key by now. Without a usable account it ends as failed, listeners are told, and no
// Call-ID is mapped.
void SipSimpleMsgManager::dispatch(const SmsRef& sms, const QVariant& account, const QVariantMap& extraParams,
                                   bool resend)
{
    QVariantMap context;
    if (sms->dialect() == sssdQN) {
        context.insert(QStringLiteral("chID"), kChainEscapeAndId);
        context.insert(QStringLiteral("pk"), sms->primKey());
    }
    // A peer that speaks RFC 5438 notifies delivery by the same code an in-band receipt carries.
    const QString receiptCode = confirmationPrefix() + base36(sms->primKey());
    context.insert(sip::kImdnIdContextKey, receiptCode);
    // Copied last, so a caller's value replaces one set above under the same key.
    for (auto it = extraParams.cbegin(); it != extraParams.cend(); ++it)
        context.insert(it.key(), it.value());
    // The replacement is a text like any other: it travels as the body, not in the context.
    const QString body = context.contains(kTextReplacement) ? context.take(kTextReplacement).toString() : sms->text();
    const auto member = core::as<accounts::MemberProtocol>(account);
    if (!member) {
        LOGE("No account to send sms from, failed: %@", sms->description());
        sms->setTransportState(ssstrFailed);
        update(sms);
        return;
    }
    const QString destination = FromToTransformer::sipUrlOf(sms->toWho());
    // Some peers name the message in their delivery notification by its Call-ID, not by the
    // IMDN id: the Call-ID starts with the code too.
    const QString callId = generateAndMapCallId(sms, receiptCode + QLatin1Char('-'));
    if (resend)
        LOGI("Resending sms: %@", sms->description());
    else
        LOGI("Sending sms: %@", sms->description());
    sip::SipSmsSender::sendSMS(body, destination, member, callId, context);
}

// The unique part keeps two attempts at the same message apart, although both begin with the same
// receipt code. The map holds a strong reference, so the record lives until its outcome is known
// even if no list holds it any more.
QString SipSimpleMsgManager::generateAndMapCallId(const SmsRef& sms, const QString& prefix)
{
    const QString callId = prefix + sip::SIP::fetchUniqueString();
    {
        std::lock_guard guard(callIdLock);
        callIds.insert(callId, sms);
    }
    LOGI("Mapping callID:%@ into sms:%ld", callId, sms->primKey());
    return callId;
}

// Fills in what a locally made message lacks, its time and its own party, and then stores it. The
// account goes back through accountOut, so that sendSMS() dispatches with the very account whose
// party was written into the record.
ContactRef SipSimpleMsgManager::addSMS(const SmsRef& sms, QVariant* accountOut)
{
    if (!sms)
        return nullptr;
    // Zero stands for no time given. It has to be replaced before storing, because threads and
    // pages are ordered by time.
    if (sms->time() == 0)
        sms->setTime(now());
    const QVariant account = accountFor(sms);
    if (core::isEmptyValue(account))
        LOGE("No account for the message; its own party stays as given: %@", sms->description());
    else
        sms->setFromWho(FromToTransformer::ownPartyOf(account));
    const ContactRef owner = internalAddMessage(sms);
    if (accountOut)
        *accountOut = account;
    return owner;
}

// For callers that need no answer; a failure shows only in the log.
void SipSimpleMsgManager::ioAddMessage(const QVariant& message) { (void)ioStoreMessage(message); }

// True means the message is in the table, whether written now or by an earlier arrival, so a
// repeat counts as success. False means a wrong type or a failed write. Inside inOneCommit() only
// the row is written; otherwise the thread is updated and listeners are told here as well.
bool SipSimpleMsgManager::ioStoreMessage(const QVariant& message)
{
    const auto sms = core::as<SipSimpleSms>(message);
    if (!sms) {
        // Only the type: a value handed in here may be a message text.
        LOGE("Wrong type of object! %@", QString::fromLatin1(message.metaType().name()));
        return false;
    }
    const QString arrival = sms->arrivalKey();
    if (batchArrivals) {
        // In a batch only the row, without the conversations' lock: the batch adds it to its
        // conversation once committed.
        if (!arrival.isEmpty() && storedBefore(arrival)) {
            LOGI("Message %@ arrived again: stored once", arrival);
            return true;
        }
        if (sms->time() == 0)
            sms->setTime(now());
        if (!core::AutoSerializer::storeData(sms.get())) {
            LOGE("Message could not be stored: %@", sms->description());
            return false;
        }
        // Appended only after the row was written, so the batch later shows no message that has
        // none.
        batchArrivals->append(sms);
        return true;
    }
    // Held from the check to the insert: otherwise two threads bringing the same message could
    // both find its key absent and store it twice.
    ListGuard guard(listLock);
    if (!arrival.isEmpty() && storedBefore(arrival)) {
        LOGI("Message %@ arrived again: stored once", arrival);
        return true;
    }
    if (!internalAddMessage(sms))
        return false;
    // Listeners are called with the conversations' lock still held. It is recursive, so one that
    // calls back into the manager on this thread does not block itself.
    if (liveDeliveryCounts())
        messageNotifications(sms);
    return true;
}

// Callers skip this for an empty arrival key, which identifies no message.
bool SipSimpleMsgManager::storedBefore(const QString& arrivalKey)
{
    // The rows of the transaction under way count: a retransmission may come in the same batch.
    bool found = false;
    core::AutoSerializer::execSQL(QStringLiteral("SELECT 1 FROM :table WHERE arrivalKey=? LIMIT 1"), {arrivalKey},
                                  table(),
                                  [&found](sqlite3_stmt* statement) { found = sqlite3_step(statement) == SQLITE_ROW; });
    return found;
}

// Runs the work in one transaction and shows its arrivals only once they are committed, so a
// rollback leaves nothing on screen without a row. The order is: load the conversations, run and
// commit, add to the threads under the lock, then tell listeners.
bool SipSimpleMsgManager::inOneCommit(const std::function<void()>& work)
{
    if (batchArrivals) {
        // Inside another batch of this thread: that one commits and tells.
        work();
        // True says here only that the work ran; whether its rows stay is decided by the outer
        // commit.
        return true;
    }
    QList<SmsRef> arrived;
    ensureConversationsAreLoaded();
    // Points at a local list, so it is set only for the time of the transaction. While it is set,
    // ioStoreMessage() on this thread takes its batch path; other threads have their own pointer
    // and are not affected.
    batchArrivals = &arrived;
    const bool committed = core::AutoSerializer::inTransaction(table(), work);
    batchArrivals = nullptr;
    if (!committed) {
        if (!arrived.isEmpty())
            LOGE("%d received messages not committed: not shown", int(arrived.size()));
        return false;
    }
    if (arrived.isEmpty())
        return true;
    {
        ListGuard guard(listLock);
        // The flag says the rows exist already, so the records are only attached to their threads
        // and not written again.
        for (const SmsRef& sms : arrived)
            internalAddMessage(sms, true);
    }
    if (!liveDeliveryCounts())
        return true;
    // One badge signal covers the whole batch, while each listener hears of every message: five
    // arrivals and two listeners make one signal and ten calls. The conversations' lock has been
    // released by now.
    notifyBadgeProvider();
    const auto listeners = liveListeners();
    for (const SmsRef& sms : arrived)
        for (const auto& listener : listeners)
            listener->onNewSipSimpleSms(sms);
    return true;
}

// Stores without telling listeners or the badge and without checking the arrival key. Time and
// party are taken as they are; a null message answers false.
bool SipSimpleMsgManager::addHistoryMessage(const SmsRef& sms) { return sms && internalAddMessage(sms); }

// Returns the entries that could not be added, null ones included; one failure does not stop the
// rest. Nothing is told to listeners.
QList<SmsRef> SipSimpleMsgManager::addMessages(const QList<SmsRef>& batch)
{
    QList<SmsRef> failed;
    // The transaction first, then the conversations for each message, as a batch of arrivals
    // takes them: never the other way round.
    ensureConversationsAreLoaded();
    const bool committed = core::AutoSerializer::inTransaction(table(), [&] {
        for (const SmsRef& sms : batch)
            if (!sms || !internalAddMessage(sms))
                failed << sms;
    });
    if (!committed)
        LOGE("A batch of %d messages was not stored in one transaction", int(batch.size()));
    return failed;
}

// The caller must hold the conversations' lock, since the list is walked in place. The walk starts
// with the most recent threads.
ContactRef SipSimpleMsgManager::findByPeerLocked(const QString& peerKey) const
{
    for (const ContactRef& contact : list)
        if (contact->peerKey() == peerKey)
            return contact;
    return nullptr;
}

// Finds or creates the thread of the message's person, adds the message and moves the thread to
// the front: with threads A, B, C a message for C gives C, A, B. Null means the message could not
// be stored.
ContactRef SipSimpleMsgManager::internalAddMessage(const SmsRef& sms, bool stored)
{
    ListGuard guard(listLock);
    ensureConversationsAreLoaded();
    ContactRef owner = findByPeerLocked(sms->peerKey());
    const bool fresh = !owner;
    if (fresh)
        owner = std::make_shared<SMSContact>(sms->peer());
    if (stored)
        owner->messages()->appendStored(sms);
    else if (!owner->messages()->addObject(sms))
        return nullptr;
    list.removeOne(owner);
    list.prepend(owner);
    if (fresh)
        LOGI("Adding SMS owner to conversation list: %@", owner->displayName());
    return owner;
}

// Fills the list once, on first need. Contacts are made from their party strings alone, so no
// message page is read here.
void SipSimpleMsgManager::ensureConversationsAreLoaded()
{
    ListGuard guard(listLock);
    if (loaded)
        return;
    // Set before the query, so a nested call on this thread returns instead of loading again, and
    // an empty table is not queried each time.
    loaded = true;
    // One statement: each person's newest row names their thread, the newest threads first. The
    // persons are found by stepping from one to the next in the index on person and time, a seek
    // per thread: grouping would walk every row's entry, which on a long history costs as much as
    // the messages and pushes the newest pages, which the conversation opened next reads, out of
    // the connection's cache.
    QStringList parties;
    // The recursive part seeks the next larger key: rows with keys a, a, b, c give a, b, c and
    // then NULL, which ends the recursion and is filtered out. Starting above the empty string
    // leaves out rows without a person. For each key the newest row supplies the party, from
    // fromWho when type is 0 and from toWho otherwise.
    core::AutoSerializer::readSQL(
        QStringLiteral("WITH RECURSIVE thread(peerKey) AS (SELECT min(peerKey) FROM :table WHERE peerKey>'' "
                       "UNION ALL SELECT (SELECT min(peerKey) FROM :table WHERE peerKey>thread.peerKey) "
                       "FROM thread WHERE thread.peerKey IS NOT NULL) "
                       "SELECT (SELECT CASE WHEN type=0 THEN fromWho ELSE toWho END FROM :table AS row "
                       "WHERE row.peerKey=thread.peerKey ORDER BY time DESC, primKey DESC LIMIT 1), "
                       "(SELECT max(time) FROM :table AS row WHERE row.peerKey=thread.peerKey) AS latest "
                       "FROM thread WHERE thread.peerKey IS NOT NULL ORDER BY latest DESC"),
        {}, table(), [&](sqlite3_stmt* statement) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                if (text && *text)
                    parties << QString::fromUtf8(text);
            }
        });
    // Appending keeps the order of the query, newest thread first, which later arrivals maintain
    // by moving their thread to the front.
    for (const QString& party : parties)
        list << std::make_shared<SMSContact>(party);
    LOGI("Loaded %d conversations", int(list.size()));
}

// Returns a copy, so callers can walk it without the lock while arrivals reorder the original.
QList<ContactRef> SipSimpleMsgManager::allConversations()
{
    ListGuard guard(listLock);
    ensureConversationsAreLoaded();
    return list;
}

QVariantList SipSimpleMsgManager::conversations()
{
    QVariantList out;
    for (const ContactRef& contact : allConversations())
        out << core::ref(contact);
    return out;
}

// Finds the thread for a party string or an address, or opens one at the front. A new thread is in
// memory only: it has no row until its first message is stored, and the list is built from rows at
// the next start.
ContactRef SipSimpleMsgManager::requestConversationFor(const QString& partyOrUrl)
{
    ListGuard guard(listLock);
    ensureConversationsAreLoaded();
    const QString address = FromToTransformer::sipUrlOf(partyOrUrl);
    // When no address can be taken from the input, the person key is made from the raw input
    // instead.
    if (ContactRef found = findByPeerLocked(FromToTransformer::peerKeyOf(address.isEmpty() ? partyOrUrl : address)))
        return found;
    auto contact = std::make_shared<SMSContact>(address);
    list.prepend(contact);
    return contact;
}

// Does not trigger loading: before the conversations have been read the answer is null, as it is
// for a person without a thread.
ContactRef SipSimpleMsgManager::findOwner(const SmsRef& sms)
{
    if (!sms)
        return nullptr;
    ListGuard guard(listLock);
    if (!loaded)
        return nullptr;
    return findByPeerLocked(sms->peerKey());
}

void SipSimpleMsgManager::addConversation(const ContactRef& contact)
{
    if (!contact)
        return;
    ListGuard guard(listLock);
    // Compares pointers, so this moves the very same contact object to the front instead of
    // listing it twice.
    list.removeOne(contact);
    list.prepend(contact);
    LOGI("Adding SMS owner to conversation list: %@", contact->displayName());
}

// Clears the thread's rows, transfer ids and loaded records before the contact leaves the list,
// all under one hold of the lock.
void SipSimpleMsgManager::removeConversation(const ContactRef& contact)
{
    if (!contact)
        return;
    ListGuard guard(listLock);
    contact->removeAllMessages();
    list.removeOne(contact);
    LOGI("Removing SMS owner from conversation list: %@", contact->displayName());
}

void SipSimpleMsgManager::removeAllConversations()
{
    ListGuard guard(listLock);
    // One statement empties the table for all threads. After it only lists already read need
    // clearing, for the sake of anyone still holding them; a list first read later finds no rows.
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table"), {}, table());
    for (const ContactRef& contact : list)
        if (const auto rows = contact->loadedMessages())
            rows->removeAll();
    list.clear();
    mapper->removeAllObjects();
    LOGI("All converastions removed");
}

// Works in two steps: records in lists already read are removed one by one, then the DELETE takes
// the provisional rows of threads whose list or page was not loaded.
void SipSimpleMsgManager::deleteTemporarySMSObjects()
{
    ListGuard guard(listLock);
    for (const ContactRef& contact : list)
        if (const auto rows = contact->loadedMessages())
            rows->removeTemporarySMSObjects();
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table WHERE temporaryObject=?"), {true}, table());
}

void SipSimpleMsgManager::fixConversation(const ContactRef& contact)
{
    if (contact)
        contact->messages()->fixConversation();
}

void SipSimpleMsgManager::update(const SmsRef& sms) { smsChanged(sms, true); }

// Writes a changed record back to its row and, if asked, tells listeners. They are told even when
// the write failed, since the record in memory has changed either way.
void SipSimpleMsgManager::smsChanged(const SmsRef& sms, bool notifyListeners)
{
    if (!sms)
        return;
    // Only a record with a key is expected to have a row, so one that was not stored yet gives no
    // warning.
    if (!core::AutoSerializer::tryRebind(sms.get()) && sms->primKey() >= 0)
        LOGW("Changed message has no row: %@", sms->description());
    if (!core::AutoSerializer::storeOrUpdateData(sms.get()))
        LOGE("Changed message could not be stored: %@", sms->description());
    if (notifyListeners)
        tellUpdated(sms);
}

// Prefers the record a loaded list already holds, so the caller changes the same object the
// conversation shows. Loading from the table first would give a second copy. The lock is released
// before the table is read.
SmsRef SipSimpleMsgManager::smsByPrimKey(qint64 key)
{
    {
        ListGuard guard(listLock);
        // Only lists already read can hold the record; the others would read it from the table too.
        for (const ContactRef& contact : list)
            if (const auto rows = contact->loadedMessages())
                if (SmsRef found = rows->findMessageByPrimaryKey(key))
                    return found;
    }
    return core::AutoSerializer::loadSingleData<SipSimpleSms>({{QStringLiteral("primKey"), key}});
}

// Has two sources. Once the conversations are loaded it adds up their counts, so 2, 0 and 5 give
// 7, with a statement for each thread. Before that a single count over the table is enough, and
// the list need not be loaded just for a badge.
qint64 SipSimpleMsgManager::countOfUnreadMessages()
{
    {
        ListGuard guard(listLock);
        if (loaded) {
            qint64 sum = 0;
            for (const ContactRef& contact : list)
                sum += contact->countOfUnreadMessages();
            return sum;
        }
    }
    std::lock_guard guard(unreadLock);
    // A negative value means not counted yet, so the result is kept at 0 or above. Storing an
    // arrival loads the conversations first, and from then on the sum above answers instead of
    // this number.
    if (cachedUnread < 0) {
        qint64 count = 0;
        core::AutoSerializer::readSQL(
            QStringLiteral("SELECT count(*) FROM :table WHERE confirmed=? AND type=? AND seen=?"),
            {false, int(ssstIncomingSMS), false}, table(), [&count](sqlite3_stmt* statement) {
                if (sqlite3_step(statement) == SQLITE_ROW)
                    count = sqlite3_column_int64(statement, 0);
            });
        cachedUnread = std::max<qint64>(count, 0);
    }
    return cachedUnread;
}

void SipSimpleMsgManager::onMessageSent(const QString& callId)
{
    SmsRef sms;
    {
        std::lock_guard guard(callIdLock);
        // Taking the entry out makes a second notification for the same Call-ID do nothing, as
        // does one for an unknown Call-ID. The lock ends here because update() writes to the table
        // and calls listeners.
        sms = callIds.take(callId);
    }
    if (!sms)
        return;
    // Delivered is delivered, history mode or not: a message left "sending" would fail at the
    // next start although its peer has it.
    sms->setTransportState(ssstrSent);
    update(sms);
}

void SipSimpleMsgManager::onMessageNotSent(const QString& callId)
{
    SmsRef sms;
    {
        std::lock_guard guard(callIdLock);
        sms = callIds.take(callId);
    }
    if (!sms)
        return;
    // Failed is the one state resendSMS() accepts, so the message can be sent again from here.
    sms->setTransportState(ssstrFailed);
    update(sms);
}

// For a single arrival; a batch signals the badge once by itself in inOneCommit().
void SipSimpleMsgManager::messageNotifications(const SmsRef& sms)
{
    notifyBadgeProvider();
    for (const auto& listener : liveListeners())
        listener->onNewSipSimpleSms(sms);
}

void SipSimpleMsgManager::tellUpdated(const SmsRef& sms)
{
    for (const auto& listener : liveListeners())
        listener->onUpdateSipSimpleSms(sms);
}

// Holds listeners weakly, so registering does not keep one alive. Adding the same listener again
// has no effect, which spares it double calls.
void SipSimpleMsgManager::addListener(const std::shared_ptr<SipSimpleMsgListenerProtocol>& listener)
{
    if (!listener)
        return;
    std::lock_guard guard(listenersLock);
    for (const auto& weak : listeners)
        if (weak.lock() == listener)
            return;
    listeners.push_back(listener);
}

void SipSimpleMsgManager::removeListener(const std::shared_ptr<SipSimpleMsgListenerProtocol>& listener)
{
    std::lock_guard guard(listenersLock);
    // Entries whose listener has gone are swept out on the way; a null argument does only that.
    std::erase_if(listeners, [&](const auto& weak) {
        const auto live = weak.lock();
        return !live || live == listener;
    });
}

// Returns strong references taken under the lock. The calls are made after its release, so a
// listener may add or remove listeners from within its callback, and none is destroyed in the
// middle of a round. One removed during a round may still get that round's call.
std::vector<std::shared_ptr<SipSimpleMsgListenerProtocol>> SipSimpleMsgManager::liveListeners()
{
    std::vector<std::shared_ptr<SipSimpleMsgListenerProtocol>> out;
    std::lock_guard guard(listenersLock);
    for (const auto& weak : listeners)
        if (auto live = weak.lock())
            out.push_back(live);
    return out;
}

bool SipSimpleMsgManager::providerIsOn() const
{
    // Read once per process: a changed setting takes effect at the next start.
    static const bool on = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("BadgesMgr.SipSimple")).toBool();
    return on;
}

void SipSimpleMsgManager::registerToBadgeManager()
{
    if (!providerIsOn())
        return;
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->registerProvider(std::static_pointer_cast<core::BadgeInfoProvider>(shared_from_this()), true);
}

// Passes only the key of the badge, not a count.
void SipSimpleMsgManager::notifyBadgeProvider()
{
    if (!providerIsOn())
        return;
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->signalChange(kSmsBadgeKey);
}

} // namespace messaging
