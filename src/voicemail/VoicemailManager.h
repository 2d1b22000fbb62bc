#pragma once
// The voicemail service ("voicemail.mgr.instance"): one source per account, the current one (the
// default account's), the observers of message-list changes and the voicemail number's call. In
// the uid arguments -1 stands for the default account. Lives on the main thread.
#include "core/BadgeInfoProvider.h"
#include "core/Bootable.h"
#include "voicemail/VoicemailEnvironment.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailSrc.h"

#include <QHash>
#include <QObject>
#include <memory>
#include <vector>

namespace voicemail {

// The badge key of the waiting voice messages: the More menu's Voicemail row and the top bar's
// voicemail page show it.
inline const QString kVoicemailBadgeKey = QStringLiteral("bk_vm");

class VoicemailManager : public QObject, public core::Bootable, public std::enable_shared_from_this<VoicemailManager> {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 1001; }
    static quint64 bootCfgFlags() { return 0; }

    VoicemailManager();
    explicit VoicemailManager(VoicemailEnvironment environment);
    ~VoicemailManager() override;

    void bootSetup(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    const VoicemailEnvironment& environment() const { return env; }

    std::shared_ptr<VoicemailSrc> getVoicemailSrcForAccount(qint64 uid,
                                                            VoicemailCapability capability = VoicemailCapability::Any);
    // Type -1: the default account's "vmType" plus 1. An existing source stays, whatever its type.
    void createVoicemail(int type, qint64 uid, bool setCurrentVoicemail);
    void createVoicemail(int type, qint64 uid) { createVoicemail(type, uid, false); }
    void setVoicemail(int type, qint64 uid) { createVoicemail(type, uid, true); }
    // Replaces the source when its type differs; current again when the old one was.
    void changeVoicemailTypeTo(int type, qint64 uid);
    void changeVoicemailTypeTo(int type, bool setActive, qint64 uid);
    void deleteVoicemailForAccount(qint64 uid);

    // Held weakly; added once.
    void addVoicemailObserver(const std::shared_ptr<VoicemailManagerDelegate>& observer);
    // Any thread: the observers are told later, on the main thread, outside every list lock.
    void notifyAllObserversAboutNewVoicemail();

    int getVoicemailTypeForAccount(qint64 uid);
    QList<QVariantMap> getVoicemailsForAccount(qint64 uid);
    QList<int> getVoicemailInfoForAccount(qint64 uid);
    bool deleteVoicemailAtIndex(qsizetype index, qint64 uid);
    bool moveVoicemailMessageAtIndex(qsizetype index, int to, qint64 uid);
    bool callVoicemailMessageAtIndex(qsizetype index, QObject* parent, qint64 uid);
    // Dials the account's own "vmNumber" through its source; an empty number is told to the user.
    bool callVoicemailWithParentViewController(QObject* parent, qint64 uid);

    std::shared_ptr<VoicemailSrc> currentActiveVoicemail() const { return current.lock(); }
    void setCurrentActiveVoicemail(const std::shared_ptr<VoicemailSrc>& source) { current = source; }
    Q_INVOKABLE QVariant returnSelf();

    std::shared_ptr<VoicemailMWINotify> mwiHandler() const { return mwi; }
    // The new voice messages of the default account's last message summary; 0 before any.
    qint64 newVoiceMessages() const;
    // Stores the counts of a message summary on the account of that stack index (main thread)
    // and tells the badges and the observers; false when no account has the index.
    bool storeMwiCounts(int stackIndex, MwiCounts counts);

private:
    qint64 resolve(qint64 uid) const;
    std::shared_ptr<VoicemailSrc> makeSource(int type, qint64 uid);
    void tellObservers();

    VoicemailEnvironment env;
    QHash<QString, std::shared_ptr<VoicemailSrc>> voicemailSources;
    std::vector<std::weak_ptr<VoicemailManagerDelegate>> voicemailObservers;
    std::weak_ptr<VoicemailSrc> current;
    std::shared_ptr<VoicemailMWINotify> mwi;
    class Badge;
    std::shared_ptr<Badge> badge;
    bool published = false;
};

} // namespace voicemail
