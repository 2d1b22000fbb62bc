#pragma once
// One stored one-to-one text message, incoming or outgoing: a row of "sms" in
// "SipMessageCenter.sql". The two parties are party strings (FromToTransformer).
#include "core/SQLBonded.h"
#include "core/Value.h"
#include "messaging/GuardedFields.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

struct sqlite3_stmt;

namespace messaging {

inline const QString kSmsTable = QStringLiteral("sms");
inline const QString kSmsDatabase = QStringLiteral("SipMessageCenter.sql");

enum SmsType { ssstIncomingSMS = 0, ssstOutcomingSMS = 1 };
enum SmsTransportState { ssstrSending = 0, ssstrSent = 1, ssstrFailed = 2 };
enum SmsDialect { sssdNone = 0, sssdQN = 1, sssdRCS = 2 };

class SipSimpleSms : public QObject, public core::SQLBonded, public core::Describable, private GuardedFields {
    Q_OBJECT
    Q_PROPERTY(qlonglong primKey READ primKey WRITE setPrimKey)
    Q_PROPERTY(QString fromWho READ fromWho WRITE setFromWho)
    Q_PROPERTY(QString toWho READ toWho WRITE setToWho)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(double time READ time WRITE setTime)
    Q_PROPERTY(int type READ type WRITE setType)
    Q_PROPERTY(int transportState READ transportState WRITE setTransportState)
    Q_PROPERTY(bool confirmed READ confirmed WRITE setConfirmed)
    Q_PROPERTY(int dialect READ dialect WRITE setDialect)
    Q_PROPERTY(qlonglong foreignKey READ foreignKey WRITE setForeignKey)
    Q_PROPERTY(bool seen READ seen WRITE setSeen)
    Q_PROPERTY(bool temporaryObject READ temporaryObject WRITE setTemporaryObject)
    // Derived from the parties, stored so that a conversation's rows are found by equality.
    Q_PROPERTY(QString peerKey READ peerKey WRITE setPeerKey)
    // What names a received message across its sender's retransmissions and re-sends (arrivalKeyOf);
    // empty for what this program wrote.
    Q_PROPERTY(QString arrivalKey READ arrivalKey WRITE setArrivalKey)

public:
    SipSimpleSms() = default;

    // The fields are written by the delivery and receipt threads while screens read them.
    qlonglong primKey() const { return get(primKey_); }
    void setPrimKey(qlonglong v) { set(primKey_, v); }
    QString fromWho() const { return get(fromWho_); }
    void setFromWho(const QString& v) { set(fromWho_, v); }
    QString toWho() const { return get(toWho_); }
    void setToWho(const QString& v) { set(toWho_, v); }
    QString text() const { return get(text_); }
    void setText(const QString& v) { set(text_, v); }
    double time() const { return get(time_); }
    void setTime(double v) { set(time_, v); }
    int type() const { return get(type_); }
    void setType(int v) { set(type_, v); }
    int transportState() const { return get(transportState_); }
    void setTransportState(int v) { set(transportState_, v); }
    bool confirmed() const { return get(confirmed_); }
    void setConfirmed(bool v) { set(confirmed_, v); }
    int dialect() const { return get(dialect_); }
    void setDialect(int v) { set(dialect_, v); }
    qlonglong foreignKey() const { return get(foreignKey_); }
    void setForeignKey(qlonglong v) { set(foreignKey_, v); }
    bool seen() const { return get(seen_); }
    void setSeen(bool v) { set(seen_, v); }
    bool temporaryObject() const { return get(temporaryObject_); }
    void setTemporaryObject(bool v) { set(temporaryObject_, v); }
    QString arrivalKey() const { return get(arrivalKey_); }
    void setArrivalKey(const QString& v) { set(arrivalKey_, v); }

    // The in-band id its sender gave it, scoped by the sender (two senders may pick the same
    // one), else the request's Call-ID and CSeq; empty when there is neither.
    static QString arrivalKeyOf(const QString& peerKey, const QString& inBandId, const QString& callId,
                                qulonglong cseq);

    bool isUnread() const { return type() == ssstIncomingSMS && !confirmed() && !seen(); }
    // The peer's party string: the sender of an incoming message, the recipient of an outgoing.
    QString peer() const { return type() == ssstIncomingSMS ? fromWho() : toWho(); }
    // The person the message is with (FromToTransformer::peerKeyOf of the peer), always derived
    // from the parties: a stored value read back changes nothing.
    QString peerKey() const;
    void setPeerKey(const QString&) {}

    // The columns fromRow reads, in its order, for a SELECT of whole records.
    static QString rowColumns();
    // What fromRow keeps from one row to the next of a read: every row of a conversation names
    // the same two parties, which are decoded once and then shared.
    class RowTexts {
    public:
        QString party(sqlite3_stmt* statement, int column);

    private:
        struct Seen {
            QByteArray utf8;
            QString text;
        };
        Seen parties[2];
        size_t next = 0;
    };
    // A record from a row of rowColumns(), its row id attached, read without the reflection of
    // the generic loader: a conversation's page opens at the speed of its query.
    static std::shared_ptr<SipSimpleSms> fromRow(sqlite3_stmt* statement, RowTexts& texts);

    // The conversation's rows by person and time; unread counts by person; a received message's
    // earlier arrival.
    QVariantList indices() const override;
    // Rows stored before the person column existed get theirs.
    void prepareRows(sqlite3* db, const QString& table) const override;

    // Message texts are private: the log line carries the text's length, not the text.
    QString description() const override;

private:
    qlonglong primKey_ = -1;
    QString fromWho_, toWho_, text_, arrivalKey_;
    double time_ = 0;
    int type_ = 0;
    int transportState_ = 0;
    bool confirmed_ = false;
    int dialect_ = 0;
    qlonglong foreignKey_ = -1;
    bool seen_ = false;
    bool temporaryObject_ = false;
};

using SmsRef = std::shared_ptr<SipSimpleSms>;

} // namespace messaging
