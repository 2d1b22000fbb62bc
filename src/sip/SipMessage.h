#pragma once
// One outgoing SIP MESSAGE (or INFO) and its delivery states, each told to its delegate. send()
// only queues: the request is built and handed to the stack on "SipCoreThread", and the answer
// arrives on the stack's thread. Every message reaches exactly one final state.
#include "core/Value.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

namespace stack {
struct PagerOutcome;
}

namespace sip {

inline const QString kSipMessageWillSend = QStringLiteral("SipMessageWillSend");
inline const QString kSipMessageSending = QStringLiteral("SipMessageSending");
inline const QString kSipMessageSent = QStringLiteral("SipMessageSent");
inline const QString kSipMessageDelivered = QStringLiteral("SipMessageDelivered");
inline const QString kSipMessageNotDelivered = QStringLiteral("SipMessageNotDelivered");
inline const QString kSipMessageError = QStringLiteral("SipMessageError");

inline const QString kSipMessageMethodMessage = QStringLiteral("SipMessageMethodMessage");
inline const QString kSipMessageMethodInfo = QStringLiteral("SipMessageMethodInfo");

class SipMessage;

class SipMessageDelegateProtocol {
public:
    virtual ~SipMessageDelegateProtocol() = default;
    virtual void messageState(const std::shared_ptr<SipMessage>& message, const QString& state) = 0;
};

class SipMessage : public QObject, public core::Describable, public std::enable_shared_from_this<SipMessage> {
    Q_OBJECT
public:
    // Longer addresses and texts are refused, never cut: a cut text or address is another one.
    static constexpr qsizetype kMaxUriBytes = 255;
    static constexpr qsizetype kMaxBodyBytes = 23999;

    SipMessage();
    ~SipMessage() override;

    QString from() const { return read(from_); }
    void setFrom(const QString& value) { write(from_, value); }
    QString destination() const { return read(destination_); }
    void setDestination(const QString& value) { write(destination_, value); }
    QString methodType() const { return read(methodType_); }
    void setMethodType(const QString& value) { write(methodType_, value); }
    QString body() const { return read(body_); }
    void setBody(const QString& value) { write(body_, value); }
    // A string, the null object or nothing; anything but a non-empty string gets a fresh Call-ID.
    QVariant callid() const { return read(callid_); }
    void setCallid(const QVariant& value) { write(callid_, value); }
    // The Call-ID of the call the message belongs to; when set it is used instead of callid.
    QString callCallId() const { return read(callCallId_); }
    void setCallCallId(const QString& value) { write(callCallId_, value); }
    // The id a delivery notification (RFC 5438) names the message by; empty: none is asked for.
    QString imdnId() const { return read(imdnId_); }
    void setImdnId(const QString& value) { write(imdnId_, value); }
    int accountUID() const { return accountUID_.load(); }
    void setAccountUID(int value) { accountUID_.store(value); }
    int pjsipAccIndex() const { return pjsipAccIndex_.load(); }
    void setPjsipAccIndex(int value) { pjsipAccIndex_.store(value); }
    int timeout() const { return timeout_.load(); }
    void setTimeout(int milliseconds) { timeout_.store(milliseconds); }
    // Not owned, as listeners are not: the sender that keeps the message also keeps itself.
    std::shared_ptr<SipMessageDelegateProtocol> delegate() const { return read(delegate_).lock(); }
    void setDelegate(const std::shared_ptr<SipMessageDelegateProtocol>& value)
    {
        write(delegate_, std::weak_ptr<SipMessageDelegateProtocol>(value));
    }
    int lastStatusCode() const { return lastStatusCode_.load(); }
    QString lastMessage() const { return read(lastMessage_); }
    // The last state told, empty before the first.
    QString state() const { return read(state_); }

    // False only when the engine is not in the registry ("sipManager.instance").
    bool send();
    void forwardState(const QString& state);

    QString description() const override;

private:
    // The fields are filled on one thread and read on others.
    template <class T> T read(const T& field) const
    {
        QMutexLocker locker(&mutex);
        return field;
    }
    template <class T> void write(T& field, const T& value)
    {
        QMutexLocker locker(&mutex);
        field = value;
    }

    void sendThread();
    // Building the request: its failure as a log text, or nothing when it went to the stack.
    std::optional<QString> buildAndSend();
    void onOutcome(const stack::PagerOutcome& outcome);
    // The first final state wins; later ones are logged and dropped.
    void finish(const QString& state, int statusCode, const QString& reason);
    void fail(const QString& error);

    mutable QMutex mutex;
    QMutex sendOrder;
    QString from_, destination_, methodType_ = kSipMessageMethodMessage, body_, callCallId_, lastMessage_, state_,
                                 imdnId_;
    QVariant callid_;
    std::weak_ptr<SipMessageDelegateProtocol> delegate_;
    std::atomic<int> accountUID_{-1};
    std::atomic<int> pjsipAccIndex_{-1};
    std::atomic<int> timeout_{5000};
    std::atomic<int> lastStatusCode_{0};
    std::atomic<bool> finished{false};
};

} // namespace sip
