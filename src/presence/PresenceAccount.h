#pragma once
// One account's persistent presence state: the watchers the user accepted and denied, the
// addresses the user watches and the user's last published status and note, in one file per
// account under Library/Caches/presence. Every field is guarded by lock().
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace presence {

class PresenceAccount : public std::enable_shared_from_this<PresenceAccount> {
public:
    // Reads the account's file when there is one.
    static std::shared_ptr<PresenceAccount> initWithSipUri(const QString& bareAddress);
    ~PresenceAccount();
    PresenceAccount(const PresenceAccount&) = delete;
    PresenceAccount& operator=(const PresenceAccount&) = delete;

    // The file of a bare address: percent-encoded, the at sign too.
    static QString fileFor(const QString& bareAddress);

    // Writes now, through a temporary file renamed over the old one.
    bool serialize();
    // Reads the file; a file whose lengths do not add up is refused whole (false) and leaves the
    // record empty.
    bool deserialize();
    // One write 3 s after the last of a burst of changes, on the main thread; from any thread.
    void lazySerialize();
    void removeFromStorage();

    QString sipUri() const { return sipUri_; }
    QRecursiveMutex& lock() const { return lock_; }
    // Callers hold lock() while they read or change these.
    QSet<QString>& acceptedSubscriptions() { return accepted_; }
    QSet<QString>& deniedSubscriptions() { return denied_; }
    QSet<QString>& watchList() { return watched_; }
    QVariantMap& extraInfo() { return extra_; }
    qint64 lastStatus() const;
    void setLastStatus(qint64 status);
    QString lastTextualStatus() const;
    void setLastTextualStatus(const QString& note);
    bool dirty() const;

    // The file's bytes for the record as it is, and the record a file's bytes give.
    QByteArray encode() const;
    bool decode(const QByteArray& bytes, QString* error);

private:
    explicit PresenceAccount(const QString& bareAddress);

    QString sipUri_;
    QString destFile_;
    QSet<QString> accepted_, denied_, watched_;
    QVariantMap extra_;
    qint64 lastStatus_ = 0;
    QString lastNote_;
    bool dirty_ = false;
    quint64 writeGeneration_ = 0;
    mutable QRecursiveMutex lock_;
};

} // namespace presence
