#pragma once
// The call-through route ("callth.inst"): the phone dialler calls the operator's access number,
// then the PIN when the number needs one, then the destination, all in one "tel:" address. It
// also answers which routes the network allows now, and keeps the caller ID of the operator's
// portal.
#include "core/CallerIdSource.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

namespace calling {

// Route codes of a dialled call.
enum CallThroughAction {
    CallThroughNone = 0,
    CallThroughSipOnly = 1,
    CallThroughOnly = 2,
    CallThroughChoose = 3,
    CallThroughConfirm = 4,
};

// "recentCalls.mgr" as the call-through route writes to it.
class RecentCallsRecorder {
public:
    virtual ~RecentCallsRecorder() = default;
    // "mySipUri", "remoteSipUri", "callState", "time", "duration".
    virtual void addToRecents(const QVariantMap& call) = 0;
};

class CallThroughCallMaker : public QObject, public core::CallerIdSource {
    Q_OBJECT
public:
    // The keys the dialler reads; the settings screen writes the same.
    static const QString accessNumberKey;
    static const QString pinKey;

    // The one instance as "callth.inst", with the live value "callThroughPINVisible".
    static void registerToAskable();
    static void unregisterFromAskable();

    // The dialler part, then the call-history row, whatever the dialler did.
    void makeCall(const QString& number);
    // False when nothing was handed to the dialler (the reason shown or logged).
    bool performCallThroughCall(const QString& number);
    void addNumberToRecentCalls(const QString& number);

    // The "tel:" address, or nothing (with the alert text in `failure` when the user must act).
    // Every part is checked to hold only dialler characters; the address is never logged.
    static std::optional<QUrl> callThroughUrl(const QString& number, QString* failure = nullptr);

    int callThroughAction() const;
    Q_INVOKABLE bool shouldPinBeVisible() const;

    // The caller-ID portal: fetched once per installation, and stored back on request.
    void obtainCallerRid() override;
    void setCallerRid();
    // A portal reply's JSON object ("callerId"), or nothing with the reason in `error`.
    static std::optional<QJsonObject> portalObjectOf(const QByteArray& body, QString* error);

    void setParetnViewCtrl(QObject* controller) { parent = controller; }
    QObject* paretnViewCtrl() const { return parent; }

    // The desktop has no telephony; tests and other platforms may say otherwise.
    static void setSupportsTelephony(bool supported);
    static bool supportsTelephony();

    // The PIN lives among the secrets, never in the plain settings.
    static void setPin(const QString& pin);
    static QString pin();

private:
    QPointer<QObject> parent;
};

} // namespace calling
