/*
 * Answers picture requests from a memory cache and lets the registered sources fill it in the
 * background. A miss raises a barrier per source and uid, which keeps further asks from starting
 * the same request; the source's callback lowers it, updates the cache and announces the picture.
 * One plain mutex guards cache, barriers, observers, processor and placeholder, but not the list
 * of sources. The private barrier helpers expect the caller to hold that mutex.
 */
#include "contacts/AvatarsManager.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <QCoreApplication>

namespace contacts {

namespace {

// What the cache keeps for a uid that has no picture.
const QVariant noPicture = QVariant(false);

core::CacheStrategy cacheStrategy()
{
    core::CacheStrategy strategy;
    strategy.maxLifeTime = 200;
    strategy.maxObjectCount = 200;
    strategy.cleanupOrder = core::coLessAccessibleFirst;
    // The manager's lock guards the cache.
    strategy.threadSafe = false;
    strategy.cleanupCycle = 0;
    strategy.cleanupLoadThreshod = 1.0f;
    return strategy;
}

// Cache and barriers must use the same text for a uid, or a finished request would not lower the
// barrier it raised.
QString keyOf(const QUrl& uid) { return uid.toString(QUrl::FullyEncoded); }

} // namespace

AvatarsManager::AvatarsManager()
    : cache(cacheStrategy())
{
}

// Left to the destruction of members, sources would go last, being declared first, and late
// callbacks would meet a destroyed lock and cache.
AvatarsManager::~AvatarsManager()
{
    // Sources finish their queued work first: that work calls back into this manager.
    sources.clear();
}

// Three outcomes: a cached picture is returned, a cached "no picture" gives the placeholder
// without asking again, and a miss asks the sources and gives the placeholder meanwhile. The lock
// is held while a source is asked, and it is not recursive: a source that called back on this
// thread would deadlock.
QImage AvatarsManager::avatarForId(const QUrl& uid, bool fallbackToDefault)
{
    const QString key = keyOf(uid);
    std::unique_lock guard(lock);
    const QVariant cached = cache.objectForKey(key);
    if (cached.isValid()) {
        if (cached.canConvert<QImage>() && cached.typeId() == QMetaType::QImage)
            return cached.value<QImage>();
        return fallbackToDefault ? placeholder : QImage();
    }
    for (const auto& source : sources) {
        const QString name = source->sourceName();
        // A request is under way: the picture comes through avatarChanged.
        if (checkBarier(name, key))
            break;
        // Sources are asked in the order of registration, and the first that accepts the uid ends
        // the search.
        if (!source->avatarForId(uid, this))
            continue;
        // The lock has been held since checkBarier found no barrier, so failing to raise one here
        // means the bookkeeping is broken.
        if (!raiseBarierOrFail(name, key))
            core::ProgrammingError::raise("Internall error");
        break;
    }
    return fallbackToDefault ? placeholder : QImage();
}

void AvatarsManager::setAvatar(const QImage& image, const QUrl& uid)
{
    const QString key = keyOf(uid);
    for (const auto& source : sources) {
        const QString name = source->sourceName();
        bool raised = false;
        {
            // Set before asking: a source may complete on this thread before it returns.
            std::unique_lock guard(lock);
            // While the barrier is up, avatarForId starts no read at this source that could bring
            // back the old picture. The result is false when a request was already pending.
            raised = raiseBarierOrFail(name, key);
            cache.removeObjectForKey(key);
        }
        if (source->setAvatar(image, uid, this))
            return;
        // Only a barrier raised by this call is lowered; one that was there before belongs to a
        // request still under way.
        if (raised) {
            std::unique_lock guard(lock);
            lowerBarier(name, key);
        }
    }
    LOGW("No avatar source stores pictures for %@", uid.toString());
}

// Lowering the barriers lets the next ask start a new request even if an earlier one has not
// answered. The sources are called under the lock, so they must not call back from here.
void AvatarsManager::invalidateAvatarForUid(const QUrl& uid)
{
    LOGV("Invalidate avatar for: %@", uid.toString());
    const QString key = keyOf(uid);
    std::unique_lock guard(lock);
    cache.removeObjectForKey(key);
    for (const auto& source : sources) {
        lowerBarier(source->sourceName(), key);
        source->invalidateAvatarForUid(uid);
    }
}

void AvatarsManager::cleanupCacheFor(const QList<QUrl>& uids)
{
    QStringList texts;
    for (const QUrl& uid : uids)
        texts << uid.toString();
    LOGV("Avatars cache cleanup for: %@", texts.join(QStringLiteral(", ")));
    std::unique_lock guard(lock);
    for (const QUrl& uid : uids)
        cache.removeObjectForKey(keyOf(uid));
}

void AvatarsManager::cleanupCache()
{
    std::unique_lock guard(lock);
    cache.removeAllObjects();
}

// A source registered twice is kept once. The list is changed without the lock, which is why this
// belongs to boot.
void AvatarsManager::registerAvatarSource(const std::shared_ptr<AvatarSource>& source)
{
    if (source && !sources.contains(source))
        sources.append(source);
}

void AvatarsManager::unregisterAvatarSource(const std::shared_ptr<AvatarSource>& source) { sources.removeAll(source); }

void AvatarsManager::setAvatarProcessor(Processor function)
{
    std::unique_lock guard(lock);
    processor = std::move(function);
}

AvatarsManager::Processor AvatarsManager::avatarProcessor() const
{
    std::unique_lock guard(lock);
    return processor;
}

// Dropping first means that adding an observer twice still tells it once. Observers are held
// weakly, so the caller must keep them alive.
void AvatarsManager::addObserver(const std::shared_ptr<AvatarObserver>& observer)
{
    std::unique_lock guard(lock);
    dropObserver(observer);
    if (observer)
        observers.push_back(observer);
}

void AvatarsManager::removeObserver(const std::shared_ptr<AvatarObserver>& observer)
{
    std::unique_lock guard(lock);
    dropObserver(observer);
}

void AvatarsManager::dropObserver(const std::shared_ptr<AvatarObserver>& observer)
{
    std::erase_if(observers, [&](const std::weak_ptr<AvatarObserver>& o) {
        const auto held = o.lock();
        return !held || held == observer;
    });
}

QImage AvatarsManager::defaultAvatar() const
{
    std::unique_lock guard(lock);
    return placeholder;
}

void AvatarsManager::setDefaultAvatar(const QImage& image)
{
    std::unique_lock guard(lock);
    placeholder = image;
}

// The processor is copied under the lock but runs outside it, so slow image work blocks no other
// caller. An empty optional means that the processor gave nothing; without a processor a null
// image passes through as a value.
std::optional<QImage> AvatarsManager::processed(const QImage& image) const
{
    const Processor function = avatarProcessor();
    if (!function)
        return image;
    const QImage out = function(image);
    if (out.isNull())
        return std::nullopt;
    return out;
}

void AvatarsManager::avatarLoaded(const QImage& image, const QUrl& uid, AvatarSource* source)
{
    const auto picture = processed(image);
    if (!picture)
        return;
    {
        // Barrier and cache change in one locked step. Between two separate steps avatarForId
        // would find neither a pending request nor a picture and would ask again.
        std::unique_lock guard(lock);
        lowerBarier(source->sourceName(), keyOf(uid));
        cache.setObject(picture->isNull() ? noPicture : QVariant(*picture), keyOf(uid));
    }
    announce(*picture, uid);
}

void AvatarsManager::completedAvatar(const QImage& image, const QUrl& uid, bool success, AvatarSource* source)
{
    const QString key = keyOf(uid);
    if (!success) {
        // The source still holds what it held: the next ask reads that again.
        LOGE("The avatar for %@ was not stored", uid.toString());
        std::unique_lock guard(lock);
        lowerBarier(source->sourceName(), key);
        cache.removeObjectForKey(key);
        return;
    }
    const auto picture = processed(image);
    {
        std::unique_lock guard(lock);
        lowerBarier(source->sourceName(), key);
        // A removed picture leaves no entry: the next ask goes to the sources again.
        if (picture && !picture->isNull())
            cache.setObject(*picture, key);
        else
            cache.removeObjectForKey(key);
    }
    // Observers hear of a removal, or of a picture the processor turned down, as a null image.
    announce(picture ? *picture : QImage(), uid);
}

// The list is copied so that observers run without the lock and may call the manager back.
// Delivery is queued even from the main thread, and an observer that has gone by then is skipped.
void AvatarsManager::announce(const QImage& image, const QUrl& uid)
{
    std::vector<std::weak_ptr<AvatarObserver>> copy;
    {
        std::unique_lock guard(lock);
        copy = observers;
    }
    QMetaObject::invokeMethod(
        this,
        [copy, image, uid] {
            for (const auto& weak : copy)
                if (const auto observer = weak.lock())
                    observer->avatarChanged(image, uid);
        },
        Qt::QueuedConnection);
}

// The first call for a source and uid returns true; later ones return false until lowerBarier.
bool AvatarsManager::raiseBarierOrFail(const QString& source, const QString& uid)
{
    auto& set = sourcesBariers[source];
    if (set.contains(uid))
        return false;
    set.insert(uid);
    return true;
}

// Lowering a barrier that is not up does nothing, which invalidateAvatarForUid relies on as it
// goes through all sources.
void AvatarsManager::lowerBarier(const QString& source, const QString& uid)
{
    auto it = sourcesBariers.find(source);
    if (it != sourcesBariers.end())
        it->remove(uid);
}

bool AvatarsManager::checkBarier(const QString& source, const QString& uid) const
{
    return sourcesBariers.value(source).contains(uid);
}

} // namespace contacts
