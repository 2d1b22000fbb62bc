#pragma once
// The badge numbers per provider key and per group key (a group's value is the sum of its
// providers), kept across runs in "badges_p.dic" and "badges_g.dic" in the Library folder.
// Listeners are told on the main thread; the manager does not own them.
#include "core/BadgeInfoProvider.h"
#include "core/BadgesManagerListener.h"
#include "core/WeakList.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

class BadgesManager : public QObject, public std::enable_shared_from_this<BadgesManager> {
    Q_OBJECT
public:
    // What a key without a stored value reads as.
    static constexpr qint64 missingValue = std::numeric_limits<qint64>::max();

    // Reads both files from `folder` (default: the Library folder).
    explicit BadgesManager(const QString& folder = QString());
    ~BadgesManager() override;

    // The first registration of a key wins. With restoreOldValue false the value is read at once.
    void registerProvider(const std::shared_ptr<BadgeInfoProvider>& provider, bool restoreOldValue);
    void unregisterProvider(const std::shared_ptr<BadgeInfoProvider>& provider);

    void signalChange(const QString& key);
    void signalChange(const QString& key, qint64 value);
    void signalGroupChange(const QString& groupKey);
    // Re-reads every tracked provider; in the background when the manager is held by a shared
    // pointer, else on the caller's thread.
    void forceUpdate(bool inBackground);

    qint64 badgeValueForKey(const QString& key) const;
    qint64 badgeValueForGroup(const QString& groupKey) const;
    // Sum over the tracked providers, each counted items once (see setSameCountAs).
    qint64 cumulativeValue() const;

    // `duplicateKey` counts the same items as `primaryKey`: while both are tracked the duplicate
    // stays out of the sum. The store keys "bk.sipMsg" / "bk.sipCalls" and the screen keys
    // "bk_sipMsg" / "bk_sipCalls" are paired from the start.
    void setSameCountAs(const QString& duplicateKey, const QString& primaryKey);

    void addListener(const std::shared_ptr<BadgesManagerListener>& listener, bool requestCurrentState);
    void removeListener(const std::shared_ptr<BadgesManagerListener>& listener);

    void saveLastState();
    void loadLastState();

    QString providersFile() const;
    QString groupsFile() const;

private:
    void addToProperGroup(const std::shared_ptr<BadgeInfoProvider>& provider);
    bool removeFromProperGroup(const std::shared_ptr<BadgeInfoProvider>& provider);
    // Reads the providers, stores changed values and announces them; answers the changed providers.
    std::vector<std::shared_ptr<BadgeInfoProvider>>
    readProviders(const std::vector<std::shared_ptr<BadgeInfoProvider>>& providers);
    void cachedSignalGroupChange(const QString& groupKey);
    void announce(std::function<void(BadgesManagerListener&)> call);
    void notifyAboutProviderChange(const QString& key, qint64 value);
    void notifyAboutGroupChange(const QString& groupKey, qint64 value);
    void forceUpdatePass();

    QString folder;
    mutable std::recursive_mutex mutex;
    QHash<QString, std::shared_ptr<BadgeInfoProvider>> trackedProviders;
    WeakList<BadgesManagerListener> listeners;
    QHash<QString, std::vector<std::shared_ptr<BadgeInfoProvider>>> providersByGroup;
    QHash<QString, qint64> valueForProvider;
    QHash<QString, qint64> valueForGroup;
    QHash<QString, QString> primaryOf;
};

} // namespace core
