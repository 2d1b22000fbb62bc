/*
 * Keeps one voicemail source per account and passes requests about messages and calls on to it. At
 * boot it creates the default account's source, publishes itself for lookup by key and starts
 * listening for message-waiting news from SIP packets and from the engine. Counts from either end
 * in storeMwiCounts, which writes them on the account, refreshes the badge and has the observers
 * told. The hash owns the sources, while the current one is only a weak pointer. The manager must
 * itself be held by a shared_ptr before boot, because it hands out shared_from_this.
 */
#include "voicemail/VoicemailManager.h"

#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Log.h"
#include "sip/InfoCenter.h"
#include "sip/OwnSipPacketHandler.h"
#include "voicemail/Keys.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailSrcExpanded.h"
#include "voicemail/VoicemailSrcSimple.h"

#include <QPointer>
#include <atomic>

namespace voicemail {

namespace {
// A null source answers no capability, so callers can pass a failed lookup straight in.
bool answersCapability(const std::shared_ptr<VoicemailSrc>& source, VoicemailCapability capability)
{
    return source && source->answers(capability);
}

} // namespace

// The default account's waiting voice messages as a badge. The badges may ask on any thread, the
// accounts live on the main thread: the manager hands the count over there.
class VoicemailManager::Badge : public core::BadgeInfoProvider {
public:
    QString badgeKey() const override { return kVoicemailBadgeKey; }
    qint64 currentBadgeValue() override { return count; }
    std::atomic<qint64> count{0};
};

// Hears the engine's message-waiting announcements on the manager's (main) thread.
class VoicemailManager::MwiFollower : public sip::InfoCenterProtocol {
public:
    explicit MwiFollower(VoicemailManager* manager)
        : manager(manager)
    {
    }
    // Other engine states are ignored; the update's values travel in userData and are read in
    // followMwiUpdate.
    void updateState(const QString& state, const QString&, const QVariantMap& userData) override
    {
        if (state == QLatin1String("SipMwiUpdate") && manager)
            manager->followMwiUpdate(userData);
    }
    // Turns null when the manager is destroyed, so an announcement that comes later does nothing.
    QPointer<VoicemailManager> manager;
};

VoicemailManager::VoicemailManager()
    : VoicemailManager(VoicemailEnvironment::fromRegistry())
{
}

// The environment's member lookup is used without a test; the other hooks called here are tested
// first and may be left unset.
VoicemailManager::VoicemailManager(VoicemailEnvironment environment)
    : env(std::move(environment))
{
}

VoicemailManager::~VoicemailManager()
{
    if (unfollowMwi)
        unfollowMwi();
    if (mwi)
        sip::OwnSipPacketHandler::instance().removeDelegate(mwi);
    if (badge)
        if (const auto badges = env.badges ? env.badges() : nullptr)
            badges->unregisterProvider(badge);
    // Only the instance that registered the key takes it away again; one that found the key in use
    // at boot leaves it alone.
    if (published)
        core::Askable::unregisterKey(voicemail::kVoicemailMgrInstance);
    // Someone else may still hold a source, so each is told to stop instead of relying on the hash
    // to destroy it.
    for (const auto& source : std::as_const(voicemailSources))
        source->standDown();
}

void VoicemailManager::bootSetup(const QString&)
{
    voicemailSources.clear();
    voicemailObservers.clear();
}

void VoicemailManager::bootFinalize(const QString&)
{
    // With both values -1, the default account's own "vmType" picks the source, which also becomes
    // the current one.
    createVoicemail(-1, -1, true);
    if (!core::Askable::keyRegistered(voicemail::kVoicemailMgrInstance)) {
        // The registered function holds the manager weakly, so being published does not keep it
        // alive; after its end the lookup gives an empty QVariant.
        std::weak_ptr<VoicemailManager> weak = weak_from_this();
        core::Askable::registerAsDirectSource(
            this, QStringLiteral("returnSelf"),
            [weak]() -> QVariant {
                const auto self = weak.lock();
                return self ? self->returnSelf() : QVariant();
            },
            voicemail::kVoicemailMgrInstance);
        published = true;
    }
    // Counts go to the account the NOTIFY came for, on the main thread, where screens read them.
    QPointer<VoicemailManager> self(this);
    // The queued call moves the counts to the manager's thread. The inner test is needed because
    // the manager may go between the posting and the running of the call.
    mwi = std::make_shared<VoicemailMWINotify>([self](int stackIndex, MwiCounts counts) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, stackIndex, counts] {
                if (self)
                    self->storeMwiCounts(stackIndex, counts);
            },
            Qt::QueuedConnection);
    });
    sip::OwnSipPacketHandler::instance().addDelegate(mwi);
    if (env.followMwi && !unfollowMwi)
        unfollowMwi = env.followMwi(std::make_shared<MwiFollower>(this), this);
    if (const auto badges = env.badges ? env.badges() : nullptr) {
        badge = std::make_shared<Badge>();
        badge->count = newVoiceMessages();
        // Read at once: the badge says what the voicemail page says, not last run's count.
        badges->registerProvider(badge, false);
    }
}

bool VoicemailManager::storeMwiCounts(int stackIndex, MwiCounts counts)
{
    // Two steps lead to the account: stack index to uid, then uid to member. A missing lookup hook
    // counts as an unknown index.
    const std::optional<qint64> uid = env.uidOfStackIndex ? env.uidOfStackIndex(stackIndex) : std::nullopt;
    const auto account = uid ? env.member(*uid) : nullptr;
    if (!account) {
        LOGW("Voice message counts for stack account %d without an account, dropped", stackIndex);
        return false;
    }
    // Both values must be stored before refreshBadge, which reads the new-message count back from
    // the account.
    account->setValueForKey(counts.newMessages, kMwiNewMessages);
    account->setValueForKey(counts.oldMessages, kMwiOldMessages);
    refreshBadge();
    // A voicemail page on screen shows the new counts.
    notifyAllObserversAboutNewVoicemail();
    return true;
}

void VoicemailManager::followMwiUpdate(const QVariantMap& update)
{
    // An absent or non-numeric "acc_id" leaves indexed false; without that check it would read as
    // stack account 0. Such updates, and those with "silentMode", change no stored count and only
    // refresh the badge.
    bool indexed = false;
    const int stackIndex = update.value(QStringLiteral("acc_id")).toInt(&indexed);
    if (update.contains(QStringLiteral("silentMode")) || !indexed) {
        refreshBadge();
        return;
    }
    // As for an unsolicited summary: nothing waiting counts as none new and none old.
    MwiCounts counts;
    // With messageWaiting true, newMessages 3 and oldMessages 1 are stored as 3 and 1; with
    // messageWaiting false the same numbers are ignored.
    if (update.value(QStringLiteral("messageWaiting")).toBool()) {
        counts.newMessages = update.value(QStringLiteral("newMessages")).toInt();
        counts.oldMessages = update.value(QStringLiteral("oldMessages")).toInt();
    }
    storeMwiCounts(stackIndex, counts);
}

void VoicemailManager::refreshBadge()
{
    if (!badge)
        return;
    // The count is set before the change is signalled, so a badge service that asks at once gets
    // the new number.
    badge->count = newVoiceMessages();
    if (const auto badges = env.badges ? env.badges() : nullptr)
        badges->signalChange(kVoicemailBadgeKey);
}

qint64 VoicemailManager::newVoiceMessages() const
{
    // The badge is about the default account only. Counts stored for another account leave this
    // number as it was.
    const auto account = env.member(-1);
    return account ? account->valueForKey(kMwiNewMessages).toLongLong() : 0;
}

QVariant VoicemailManager::returnSelf() { return core::ref(shared_from_this()); }

// Turns -1 into the default account's uid, and into 0 when there is no default account. The
// sources are filed under this resolved uid, so lookups and deletions must resolve it too.
qint64 VoicemailManager::resolve(qint64 uid) const
{
    if (uid != -1)
        return uid;
    const auto account = env.defaultAccount ? env.defaultAccount() : nullptr;
    return account ? account->uid() : 0;
}

// The current source is tried first, and only if it has both the capability and the account;
// otherwise the hash decides. An account whose source lacks the capability gives null, just like
// an account without a source.
std::shared_ptr<VoicemailSrc> VoicemailManager::getVoicemailSrcForAccount(qint64 uid, VoicemailCapability capability)
{
    const qint64 account = resolve(uid);
    if (const auto active = current.lock(); answersCapability(active, capability) && active->accountID() == account)
        return active;
    const auto found = voicemailSources.value(QString::number(account));
    return answersCapability(found, capability) ? found : nullptr;
}

std::shared_ptr<VoicemailSrc> VoicemailManager::makeSource(int type, qint64 uid)
{
    if (type == 1)
        return std::make_shared<VoicemailSrcSimple>();
    // attach hands out a weak pointer to the source, so it has to follow make_shared and cannot be
    // part of the constructor.
    if (type == 2) {
        auto source = std::make_shared<VoicemailSrcExpanded>(env, uid);
        source->attach();
        return source;
    }
    LOGW("No voicemail of type %d for account uid=%d", type, uid);
    return nullptr;
}

// Does nothing but the optional switch of the current source when the account already has one, so
// a change of type must delete the old source first, as changeVoicemailTypeTo does.
void VoicemailManager::createVoicemail(int type, qint64 uid, bool setCurrentVoicemail)
{
    // The type comes from the default account even when uid names another. A "vmType" of 1 gives
    // type 2; an unset one reads as 0 and gives type 1.
    if (type == -1) {
        const auto account = env.defaultAccount ? env.defaultAccount() : nullptr;
        type = (account ? account->valueForKey(QStringLiteral("vmType")).toInt() : 0) + 1;
    }
    const qint64 account = resolve(uid);
    // The old source is switched off before the new one is switched on. When both are the same
    // object, the other order would leave it inactive.
    const auto makeCurrent = [this](const std::shared_ptr<VoicemailSrc>& source) {
        if (const auto old = current.lock())
            old->setActive(false);
        current = source;
        source->setActive(true);
    };
    if (const auto existing = getVoicemailSrcForAccount(account)) {
        if (setCurrentVoicemail)
            makeCurrent(existing);
        return;
    }
    const auto source = makeSource(type, account);
    if (!source)
        return;
    source->setAccountID(account);
    if (setCurrentVoicemail)
        makeCurrent(source);
    source->setVoicemailManager(shared_from_this());
    // From here the hash keeps the source alive; without this entry it would end with this
    // function and the current pointer would lapse.
    voicemailSources.insert(QString::number(account), source);
    // A type 2 source reads its files while it is constructed, when it has no manager to tell. The
    // observers therefore hear of the loaded messages here.
    if (type == 2 && !source->voicemailDicts().isEmpty())
        notifyAllObserversAboutNewVoicemail();
}

// The active flag is read before the old source is deleted, so the replacement can take over its
// place as the current one. With no old source, the new one is not made current.
void VoicemailManager::changeVoicemailTypeTo(int type, qint64 uid)
{
    const auto existing = getVoicemailSrcForAccount(uid);
    changeVoicemailTypeTo(type, existing && existing->active(), uid);
}

// Going from type 1 to type 2 deletes the old source and creates another. With the same type, the
// source is kept and only looks at its account's values again; createVoicemail then finds it and
// at most makes it current.
void VoicemailManager::changeVoicemailTypeTo(int type, bool setActive, qint64 uid)
{
    const auto existing = getVoicemailSrcForAccount(uid);
    if (!existing || existing->voicemailType() != type)
        deleteVoicemailForAccount(uid);
    else
        existing->accountChanged();
    createVoicemail(type, uid, setActive);
}

void VoicemailManager::deleteVoicemailForAccount(qint64 uid)
{
    const qint64 account = resolve(uid);
    // The local pointer keeps the source alive after it has left the hash, so it can still be
    // stood down and compared with the current one.
    const auto source = voicemailSources.take(QString::number(account));
    if (!source)
        return;
    source->standDown();
    // Another holder could keep the dropped source alive, and the weak pointer would go on finding
    // it, so it is cleared by hand.
    if (current.lock() == source)
        current.reset();
}

void VoicemailManager::addVoicemailObserver(const std::shared_ptr<VoicemailManagerDelegate>& observer)
{
    if (!observer)
        return;
    // Entries of observers that are gone lock to null and never match; they stay in the list and
    // are passed over when observers are told.
    for (const auto& held : voicemailObservers)
        if (held.lock() == observer)
            return;
    voicemailObservers.push_back(observer);
}

void VoicemailManager::notifyAllObserversAboutNewVoicemail()
{
    QPointer<VoicemailManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->tellObservers();
        },
        Qt::QueuedConnection);
}

void VoicemailManager::tellObservers()
{
    // The observers are first gathered as strong pointers. One that adds an observer or lets
    // another go during its call then cannot disturb the loop.
    std::vector<std::shared_ptr<VoicemailManagerDelegate>> alive;
    for (const auto& held : voicemailObservers)
        if (auto observer = held.lock())
            alive.push_back(observer);
    for (const auto& observer : alive)
        observer->receivedNewVoicemailMessage();
}

// Gives 0 when the account has no source.
int VoicemailManager::getVoicemailTypeForAccount(qint64 uid)
{
    const auto source = getVoicemailSrcForAccount(uid);
    return source ? source->voicemailType() : 0;
}

// An empty list can mean no source, a source without a message list, or simply no messages.
QList<QVariantMap> VoicemailManager::getVoicemailsForAccount(qint64 uid)
{
    const auto source = getVoicemailSrcForAccount(uid, VoicemailCapability::MessageList);
    return source ? source->voicemailDicts() : QList<QVariantMap>();
}

QList<int> VoicemailManager::getVoicemailInfoForAccount(qint64 uid)
{
    const auto source = getVoicemailSrcForAccount(uid, VoicemailCapability::MessageList);
    return source ? source->voicemailInfo() : QList<int>();
}

// The index is a position in the list as it is now, so one taken from an earlier copy may point at
// another message.
bool VoicemailManager::deleteVoicemailAtIndex(qsizetype index, qint64 uid)
{
    const auto source = getVoicemailSrcForAccount(uid, VoicemailCapability::MessageList);
    return source && source->deleteVoicemailAtIndex(index);
}

bool VoicemailManager::moveVoicemailMessageAtIndex(qsizetype index, int to, qint64 uid)
{
    const auto source = getVoicemailSrcForAccount(uid, VoicemailCapability::MessageList);
    return source && source->moveVoicemailMessageAtIndex(index, to);
}

bool VoicemailManager::callVoicemailMessageAtIndex(qsizetype index, QObject* parent, qint64 uid)
{
    const auto source = getVoicemailSrcForAccount(uid, VoicemailCapability::MessageList);
    return source && source->callVoicemailMessageAtIndex(index, parent);
}

bool VoicemailManager::callVoicemailWithParentViewController(QObject* parent, qint64 uid)
{
    // The number is checked before the source is looked up, so an account with neither gets the
    // alert about the number.
    const auto account = env.member(resolve(uid));
    const QString number = account ? account->valueForKey(QStringLiteral("vmNumber")).toString() : QString();
    if (number.isEmpty()) {
        if (env.showAlert)
            env.showAlert(QStringLiteral("Empty voicemail number"),
                          QStringLiteral("You need to set voicemail number\n"));
        return false;
    }
    const auto source = getVoicemailSrcForAccount(uid, VoicemailCapability::CallNumber);
    return source && source->callVoicemailWithParentViewController(parent, number);
}

} // namespace voicemail
