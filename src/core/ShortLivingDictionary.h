#pragma once
// A dictionary kept in memory only while it is used: each access restarts its time-to-live; when
// that runs out the contents go to a property-list file under Library/Caches/storage/ and are
// freed, and the next access reads the file back. Used from one thread with an event loop.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace core {

class ShortLivingDictionary : public QObject {
    Q_OBJECT
public:
    ShortLivingDictionary(const QString& storageFile, double timeToLive, QObject* parent = nullptr);
    ~ShortLivingDictionary() override;

    static std::unique_ptr<ShortLivingDictionary> dictionaryWithStorage(const QString& storageFile, double timeToLive);

    QVariant objectForKey(const QString& key);
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    void removeAllObjects();
    int count();
    QString description();

    QString storageFile() const { return m_storageFile; }
    void setStorageFile(const QString& storageFile);
    double timeToLive() const { return m_timeToLive; }
    void setTimeToLive(double seconds) { m_timeToLive = seconds; }

    // The file the contents are written to.
    QString storagePath() const;
    bool isInMemory() const { return m_store.has_value(); }

    // Writes the contents to the file and frees them; kept in memory when the write fails.
    void presistAndDestroy();

private:
    QVariantMap& store();

    std::optional<QVariantMap> m_store;
    QString m_storageFile;
    double m_timeToLive = 0;
    QTimer m_purgeTimer;
};

} // namespace core
