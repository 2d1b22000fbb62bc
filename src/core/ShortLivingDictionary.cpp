/*
 * Keeps a map in memory between bursts of use and in a property-list file the rest of the time.
 * Each operation on the contents goes through store(), which loads the map if needed and restarts
 * the single-shot purge timer. When the timer fires, or the object is destroyed, the map is
 * written out and, if that succeeds, freed.
 */
#include "core/ShortLivingDictionary.h"

#include "core/FileHelper.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "platform/PropertyList.h"

#include <QThread>

namespace core {

ShortLivingDictionary::ShortLivingDictionary(const QString& storageFile, double timeToLive, QObject* parent)
    : QObject(parent)
    , m_timeToLive(timeToLive)
{
    setStorageFile(storageFile);
    m_purgeTimer.setSingleShot(true);
    connect(&m_purgeTimer, &QTimer::timeout, this, &ShortLivingDictionary::presistAndDestroy);
}

ShortLivingDictionary::~ShortLivingDictionary() { presistAndDestroy(); }

std::unique_ptr<ShortLivingDictionary> ShortLivingDictionary::dictionaryWithStorage(const QString& storageFile,
                                                                                    double timeToLive)
{
    return std::make_unique<ShortLivingDictionary>(storageFile, timeToLive);
}

void ShortLivingDictionary::setStorageFile(const QString& storageFile)
{
    if (storageFile.isEmpty())
        ProgrammingError::raise("Storage must not be nil!");
    m_storageFile = storageFile;
}

// Worked out anew for each read and write: after a change of file name, contents already in memory
// go to the new file.
QString ShortLivingDictionary::storagePath() const
{
    return FileHelper::prefferedPath(QStringLiteral("storage"), 1) + m_storageFile;
}

// The reference holds only until the next purge, so callers use it at once and do not keep it.
QVariantMap& ShortLivingDictionary::store()
{
    if (!m_store) {
        const QString path = storagePath();
        // A result that is not a map becomes an empty dictionary.
        m_store = platform::PropertyList::read(path).toMap();
        LOGV("Restoring ShortLivingDictionaty from file %@", path);
    }
    // Seconds become milliseconds within the timer's int range: 1.5 gives 1500, a negative time
    // gives 0. A changed time-to-live counts from the next access.
    const int ms = int(qBound(0.0, m_timeToLive * 1000.0, 2147483647.0));
    // A QTimer may only be started from its own thread; other threads queue the start there.
    if (QThread::currentThread() == m_purgeTimer.thread())
        m_purgeTimer.start(ms);
    else
        QMetaObject::invokeMethod(
            &m_purgeTimer, [this, ms] { m_purgeTimer.start(ms); }, Qt::QueuedConnection);
    return *m_store;
}

void ShortLivingDictionary::presistAndDestroy()
{
    if (!m_store)
        return;
    const QString path = storagePath();
    QString error;
    if (!platform::PropertyList::write(path, *m_store, &error)) {
        // Freeing them now would lose them; the next purge tries again.
        LOGE("Cannot write ShortLivingDictionaty to file %@: %@", path, error);
        return;
    }
    m_store.reset();
    LOGV("Purging ShortLivingDictionaty to file %@", path);
}

QVariant ShortLivingDictionary::objectForKey(const QString& key) { return store().value(key); }

void ShortLivingDictionary::setObject(const QVariant& value, const QString& key) { store().insert(key, value); }

void ShortLivingDictionary::removeObjectForKey(const QString& key) { store().remove(key); }

// The emptied map still counts as loaded, so the next purge writes it over the old file contents.
void ShortLivingDictionary::removeAllObjects() { store().clear(); }

int ShortLivingDictionary::count() { return int(store().size()); }

QString ShortLivingDictionary::description()
{
    const QVariantMap contents = store();
    return format("[ShortLivingDictionary TTL:%f, storageFile:{library}/%@ objects:%@]", m_timeToLive, m_storageFile,
                  QVariant(contents));
}

} // namespace core
