#pragma once
// The avatar service ("avatarMgr.instance"): answers at once from a memory cache or with the
// placeholder, asks its sources in the background, at most one pending request per uid and
// source, and tells its observers on the main thread. A picture that could not be stored is
// not announced as set.
#include "contacts/AvatarSource.h"

#include "core/Cache.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace contacts {

class AvatarsManager : public QObject, public AvatarSourceObserver {
    Q_OBJECT
public:
    using Processor = std::function<QImage(const QImage&)>;

    // Lives on the main thread, where observers are told.
    AvatarsManager();
    ~AvatarsManager() override;

    QImage avatarForId(const QUrl& uid, bool fallbackToDefault);
    void setAvatar(const QImage& image, const QUrl& uid);
    void invalidateAvatarForUid(const QUrl& uid);
    void cleanupCacheFor(const QList<QUrl>& uids);
    void cleanupCache();

    // During boot, before any use.
    void registerAvatarSource(const std::shared_ptr<AvatarSource>& source);
    void unregisterAvatarSource(const std::shared_ptr<AvatarSource>& source);
    QList<std::shared_ptr<AvatarSource>> avatarSources() const { return sources; }

    void setAvatarProcessor(Processor processor);
    Processor avatarProcessor() const;

    void addObserver(const std::shared_ptr<AvatarObserver>& observer);
    void removeObserver(const std::shared_ptr<AvatarObserver>& observer);

    QImage defaultAvatar() const;
    void setDefaultAvatar(const QImage& image);

    void avatarLoaded(const QImage& image, const QUrl& uid, AvatarSource* source) override;
    void completedAvatar(const QImage& image, const QUrl& uid, bool success, AvatarSource* source) override;

private:
    // Under the lock; also drops observers that are gone.
    void dropObserver(const std::shared_ptr<AvatarObserver>& observer);
    // Under the lock.
    bool raiseBarierOrFail(const QString& source, const QString& uid);
    void lowerBarier(const QString& source, const QString& uid);
    bool checkBarier(const QString& source, const QString& uid) const;
    void announce(const QImage& image, const QUrl& uid);
    std::optional<QImage> processed(const QImage& image) const;

    QList<std::shared_ptr<AvatarSource>> sources;
    QImage placeholder;
    mutable std::mutex lock;
    core::Cache cache;
    Processor processor;
    std::vector<std::weak_ptr<AvatarObserver>> observers;
    QHash<QString, QSet<QString>> sourcesBariers;
};

} // namespace contacts
