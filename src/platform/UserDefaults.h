#pragma once
// The user-defaults store: typed values (string, number, bool, data, date, array, dictionary)
// by key, kept as an XML property list under Library/Preferences and saved on every change, or
// once at the end of a DeferredSave scope.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <mutex>

namespace platform {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The application's store: Library/Preferences/<bundle id>.plist.
    static UserDefaults& standard();

    explicit UserDefaults(const QString& path, QObject* parent = nullptr);

    QVariant object(const QString& key) const;
    // An invalid value removes the key; a value the property-list format cannot hold is refused.
    bool setObject(const QString& key, const QVariant& value);
    void removeObject(const QString& key);

    QString string(const QString& key) const;
    qint64 integer(const QString& key) const;
    double number(const QString& key) const;
    bool boolValue(const QString& key) const;
    QByteArray data(const QString& key) const;
    QDateTime date(const QString& key) const;
    QVariantList array(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;

    QVariantMap dictionaryRepresentation() const;

    // Read-modify-write of one key under the store's lock, so concurrent writers do not lose each
    // other's changes. `change` gets the stored value (invalid when none) and answers the new one
    // (invalid removes the key); it must not call back into the store from another thread.
    bool update(const QString& key, const std::function<QVariant(const QVariant&)>& change);

    QString path() const { return file; }

    // While one lives, changes are kept in memory and saved once when the last one ends: a batch
    // of changes (a settings import) costs one write of the file, not one per key.
    class DeferredSave {
    public:
        explicit DeferredSave(UserDefaults& defaults);
        ~DeferredSave();
        DeferredSave(const DeferredSave&) = delete;
        DeferredSave& operator=(const DeferredSave&) = delete;

    private:
        UserDefaults& defaults;
    };
    // What DeferredSave does, for holders that cannot keep a scope (one resume per defer).
    void deferSaves();
    void resumeSaves();
    // How often the file was written by this object.
    int saveCount() const;

    static bool isPropertyListValue(const QVariant& value);

signals:
    void changed(const QString& key);

private:
    bool storeLocked(const QString& key, const QVariant& value);
    void save();

    QString file;
    // A file that was there but could not be read is never overwritten.
    bool mayWrite = true;
    int deferrals = 0;
    bool unsaved = false;
    int saves = 0;
    mutable std::recursive_mutex mutex;
    QVariantMap values;
};

} // namespace platform
