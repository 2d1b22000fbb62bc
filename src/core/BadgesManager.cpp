#include "core/BadgesManager.h"

#include "core/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace core {

namespace {
QHash<QString, qint64> readValues(const QString& path)
{
    QHash<QString, qint64> out;
    if (!QFileInfo::exists(path))
        return out;
    QString error;
    const QVariant top = platform::PropertyList::read(path, &error);
    if (top.typeId() != QMetaType::QVariantMap) {
        LOGE("Badge file %@ unreadable: %@", path, error);
        return out;
    }
    const QVariantMap map = top.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool ok = false;
        const qint64 v = it.value().toLongLong(&ok);
        if (ok)
            out.insert(it.key(), v);
    }
    return out;
}

QVariantMap toMap(const QHash<QString, qint64>& values)
{
    QVariantMap map;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}
} // namespace

BadgesManager::BadgesManager(const QString& folderPath)
    : folder(folderPath.isEmpty() ? platform::Paths::library() : folderPath)
{
    // Announcements run on the main thread, which is this object's thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    primaryOf.insert(QStringLiteral("bk_sipMsg"), QStringLiteral("bk.sipMsg"));
    primaryOf.insert(QStringLiteral("bk_sipCalls"), QStringLiteral("bk.sipCalls"));
    loadLastState();
}

BadgesManager::~BadgesManager() = default;

QString BadgesManager::providersFile() const { return folder + QStringLiteral("/badges_p.dic"); }
QString BadgesManager::groupsFile() const { return folder + QStringLiteral("/badges_g.dic"); }

void BadgesManager::setSameCountAs(const QString& duplicateKey, const QString& primaryKey)
{
    std::lock_guard lock(mutex);
    primaryOf.insert(duplicateKey, primaryKey);
}

void BadgesManager::registerProvider(const std::shared_ptr<BadgeInfoProvider>& provider, bool restoreOldValue)
{
    if (!provider)
        return;
    const QString key = provider->badgeKey();
    {
        std::lock_guard lock(mutex);
        if (trackedProviders.contains(key))
            return;
        trackedProviders.insert(key, provider);
        addToProperGroup(provider);
    }
    if (!restoreOldValue)
        signalChange(key);
}

void BadgesManager::addToProperGroup(const std::shared_ptr<BadgeInfoProvider>& provider)
{
    const QString group = provider->badgeGroupKey();
    if (group.isEmpty())
        return;
    auto& members = providersByGroup[group];
    if (std::find(members.begin(), members.end(), provider) == members.end())
        members.push_back(provider);
}

bool BadgesManager::removeFromProperGroup(const std::shared_ptr<BadgeInfoProvider>& provider)
{
    const QString group = provider->badgeGroupKey();
    if (group.isEmpty() || !providersByGroup.contains(group))
        return false;
    auto& members = providersByGroup[group];
    auto it = std::find(members.begin(), members.end(), provider);
    if (it == members.end())
        return false;
    members.erase(it);
    return true;
}

void BadgesManager::unregisterProvider(const std::shared_ptr<BadgeInfoProvider>& provider)
{
    if (!provider)
        return;
    const auto keep = provider;
    QString group;
    qint64 groupValue = 0;
    bool announce = false;
    {
        std::lock_guard lock(mutex);
        const QString key = provider->badgeKey();
        if (trackedProviders.value(key) == provider)
            trackedProviders.remove(key);
        if (removeFromProperGroup(provider)) {
            // decreaseGroupComponent
            group = provider->badgeGroupKey();
            const qint64 own = valueForProvider.value(key, 0);
            if (own != 0 && valueForGroup.contains(group)) {
                groupValue = valueForGroup.value(group) - own;
                valueForGroup.insert(group, groupValue);
                announce = true;
            }
        }
    }
    if (announce)
        notifyAboutGroupChange(group, groupValue);
}

void BadgesManager::signalChange(const QString& key)
{
    std::shared_ptr<BadgeInfoProvider> provider;
    {
        std::lock_guard lock(mutex);
        provider = trackedProviders.value(key);
    }
    if (!provider)
        return;
    const qint64 value = provider->currentBadgeValue();
    if (value == BadgeInfoProvider::noValue)
        return;
    signalChange(key, value);
}

void BadgesManager::signalChange(const QString& key, qint64 value)
{
    if (value == BadgeInfoProvider::noValue)
        return;
    std::shared_ptr<BadgeInfoProvider> provider;
    {
        std::lock_guard lock(mutex);
        auto stored = valueForProvider.constFind(key);
        if (stored != valueForProvider.constEnd() && stored.value() == value)
            return;
        valueForProvider.insert(key, value);
        provider = trackedProviders.value(key);
        if (!provider)
            return;
    }
    notifyAboutProviderChange(key, value);
    const QString group = provider->badgeGroupKey();
    if (!group.isEmpty())
        cachedSignalGroupChange(group);
    saveLastState();
}

std::vector<std::shared_ptr<BadgeInfoProvider>>
BadgesManager::readProviders(const std::vector<std::shared_ptr<BadgeInfoProvider>>& providers)
{
    std::vector<std::shared_ptr<BadgeInfoProvider>> changed;
    for (const auto& provider : providers) {
        const qint64 value = provider->currentBadgeValue();
        if (value == BadgeInfoProvider::noValue)
            continue;
        const QString key = provider->badgeKey();
        {
            std::lock_guard lock(mutex);
            auto stored = valueForProvider.constFind(key);
            if (stored != valueForProvider.constEnd() && stored.value() == value)
                continue;
            valueForProvider.insert(key, value);
        }
        notifyAboutProviderChange(key, value);
        changed.push_back(provider);
    }
    return changed;
}

void BadgesManager::signalGroupChange(const QString& groupKey)
{
    std::vector<std::shared_ptr<BadgeInfoProvider>> members;
    {
        std::lock_guard lock(mutex);
        members = providersByGroup.value(groupKey);
    }
    if (readProviders(members).empty())
        return;
    cachedSignalGroupChange(groupKey);
    saveLastState();
}

void BadgesManager::forceUpdate(bool inBackground)
{
    if (inBackground) {
        if (auto self = weak_from_this().lock()) {
            QThreadPool::globalInstance()->start([self] { self->forceUpdatePass(); });
            return;
        }
    }
    forceUpdatePass();
}

void BadgesManager::forceUpdatePass()
{
    std::vector<std::shared_ptr<BadgeInfoProvider>> providers;
    {
        std::lock_guard lock(mutex);
        for (const auto& p : std::as_const(trackedProviders))
            providers.push_back(p);
    }
    QSet<QString> groups;
    for (const auto& p : readProviders(providers))
        if (!p->badgeGroupKey().isEmpty())
            groups.insert(p->badgeGroupKey());
    for (const QString& g : std::as_const(groups))
        cachedSignalGroupChange(g);
    saveLastState();
}

void BadgesManager::cachedSignalGroupChange(const QString& groupKey)
{
    qint64 sum = 0;
    {
        std::lock_guard lock(mutex);
        auto members = providersByGroup.constFind(groupKey);
        if (members == providersByGroup.constEnd())
            return;
        for (const auto& p : members.value())
            sum += valueForProvider.value(p->badgeKey(), 0);
        auto stored = valueForGroup.constFind(groupKey);
        if (stored != valueForGroup.constEnd() && stored.value() == sum)
            return;
        valueForGroup.insert(groupKey, sum);
    }
    notifyAboutGroupChange(groupKey, sum);
}

qint64 BadgesManager::badgeValueForKey(const QString& key) const
{
    std::lock_guard lock(mutex);
    return valueForProvider.value(key, missingValue);
}

qint64 BadgesManager::badgeValueForGroup(const QString& groupKey) const
{
    std::lock_guard lock(mutex);
    return valueForGroup.value(groupKey, missingValue);
}

qint64 BadgesManager::cumulativeValue() const
{
    std::lock_guard lock(mutex);
    qint64 sum = 0;
    for (auto it = trackedProviders.cbegin(); it != trackedProviders.cend(); ++it) {
        const QString primary = primaryOf.value(it.key());
        if (!primary.isEmpty() && trackedProviders.contains(primary))
            continue;
        sum += valueForProvider.value(it.key(), 0);
    }
    return sum;
}

void BadgesManager::addListener(const std::shared_ptr<BadgesManagerListener>& listener, bool requestCurrentState)
{
    if (!listener)
        return;
    QHash<QString, qint64> providers;
    QHash<QString, qint64> groups;
    {
        std::lock_guard lock(mutex);
        if (!listeners.add(listener))
            return;
        if (!requestCurrentState)
            return;
        providers = valueForProvider;
        groups = valueForGroup;
    }
    for (auto it = providers.cbegin(); it != providers.cend(); ++it)
        listener->badgeUpdated(it.key(), it.value(), this);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        listener->badgeGroupUpdated(it.key(), it.value(), this);
}

void BadgesManager::removeListener(const std::shared_ptr<BadgesManagerListener>& listener)
{
    std::lock_guard lock(mutex);
    listeners.remove(listener);
}

void BadgesManager::announce(std::function<void(BadgesManagerListener&)> call)
{
    // One main-thread task per change; the listener list is copied so listeners may remove
    // themselves while being told.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            std::vector<std::shared_ptr<BadgesManagerListener>> copy;
            {
                std::lock_guard lock(mutex);
                copy = listeners.snapshot();
            }
            for (const auto& l : copy)
                call(*l);
        },
        Qt::QueuedConnection);
}

void BadgesManager::notifyAboutProviderChange(const QString& key, qint64 value)
{
    announce([this, key, value](BadgesManagerListener& l) { l.badgeUpdated(key, value, this); });
}

void BadgesManager::notifyAboutGroupChange(const QString& groupKey, qint64 value)
{
    announce([this, groupKey, value](BadgesManagerListener& l) { l.badgeGroupUpdated(groupKey, value, this); });
}

void BadgesManager::saveLastState()
{
    QVariantMap providers;
    QVariantMap groups;
    {
        std::lock_guard lock(mutex);
        providers = toMap(valueForProvider);
        groups = toMap(valueForGroup);
    }
    QString error;
    if (!platform::PropertyList::write(providersFile(), providers, &error))
        LOGW("Badge file %@ not written: %@", providersFile(), error);
    if (!platform::PropertyList::write(groupsFile(), groups, &error))
        LOGW("Badge file %@ not written: %@", groupsFile(), error);
}

void BadgesManager::loadLastState()
{
    const auto providers = readValues(providersFile());
    const auto groups = readValues(groupsFile());
    std::lock_guard lock(mutex);
    for (auto it = providers.cbegin(); it != providers.cend(); ++it)
        valueForProvider.insert(it.key(), it.value());
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        valueForGroup.insert(it.key(), it.value());
}

} // namespace core
