#pragma once
// One account's voicemail: type 1 can only dial the voicemail number, type 2 also keeps the
// server's list of stored messages. The manager owns the sources and tells its observers.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

class QObject;

namespace voicemail {

class VoicemailManager;

// What a source can be asked for, in place of asking whether it answers a selector.
enum class VoicemailCapability { Any, CallNumber, MessageList };

class VoicemailSrc {
public:
    virtual ~VoicemailSrc() = default;

    std::shared_ptr<VoicemailManager> voicemailManager() const { return manager.lock(); }
    void setVoicemailManager(const std::shared_ptr<VoicemailManager>& value) { manager = value; }
    qint64 accountID() const { return account; }
    void setAccountID(qint64 uid) { account = uid; }
    bool active() const { return isActive; }
    void setActive(bool value) { isActive = value; }

    virtual int voicemailType() const = 0;
    virtual bool answers(VoicemailCapability capability) const
    {
        return capability != VoicemailCapability::MessageList;
    }

    // False when nothing was dialled (the user was told why).
    virtual bool callVoicemailWithParentViewController(QObject* parent, const QString& number);
    virtual bool callVoicemailMessageAtIndex(qsizetype index, QObject* parent);
    // False when the mark did not go out to the server; the local status is then unchanged.
    virtual bool moveVoicemailMessageAtIndex(qsizetype index, int to);
    virtual bool deleteVoicemailAtIndex(qsizetype index);
    // Copies taken under the list's lock.
    virtual QList<QVariantMap> voicemailDicts() const { return {}; }
    virtual QList<int> voicemailInfo() const { return {}; }

    // A dropped or replaced source takes no answers and writes no file from here on.
    virtual void standDown() {}
    // The account's values changed (main thread).
    virtual void accountChanged() {}

private:
    std::weak_ptr<VoicemailManager> manager;
    qint64 account = 0;
    bool isActive = false;
};

class VoicemailManagerDelegate {
public:
    virtual ~VoicemailManagerDelegate() = default;
    virtual void receivedNewVoicemailMessage() {}
    virtual void voicemailTypeChanged() {}
};

} // namespace voicemail
