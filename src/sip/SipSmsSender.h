#pragma once
// The final sender of a message channel: each text becomes a SipMessage, kept until its final
// state, which is announced as "kMessageDelivered" or "kMessageNotDelivered" with {"Call-ID"}.
#include "core/IOLayer.h"
#include "sip/SipMessage.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

namespace accounts {
class MemberProtocol;
}

namespace sip {

inline const QString kMessageDelivered = QStringLiteral("kMessageDelivered");
inline const QString kMessageNotDelivered = QStringLiteral("kMessageNotDelivered");
// Context key of an outgoing text: the id its peer's delivery notification names it by.
inline const QString kImdnIdContextKey = QStringLiteral("imdnId");

class SipSmsSender : public QObject,
                     public core::IOSender,
                     public SipMessageDelegateProtocol,
                     public std::enable_shared_from_this<SipSmsSender> {
    Q_OBJECT
public:
    // Context: "des", "call_idStr", "pj_accId_Str" (-1 when missing), "accId_Str" (-1).
    void ioSend(const QVariant& message, const QVariantMap& context) override;
    void messageState(const std::shared_ptr<SipMessage>& message, const QString& state) override;

    // The messages still waiting for their final state.
    std::vector<std::shared_ptr<SipMessage>> smses() const;

    // How the message store sends a text: through the engine's channel, or the offline
    // history's while history mode is on. extraParams go into the context ("chID" picks the out
    // chain, "useSubAccount" the account's second registration). The outcome is a notification.
    static void sendSMS(const QString& text, const QString& to,
                        const std::shared_ptr<accounts::MemberProtocol>& account = nullptr, const QString& callId = {},
                        const QVariantMap& extraParams = {});

private:
    void drop(const std::shared_ptr<SipMessage>& message);

    mutable std::mutex lock;
    std::vector<std::shared_ptr<SipMessage>> pending;
};

} // namespace sip
