#pragma once
// Turns a dialled number into a call: empty number, the debug service code, the default
// account, then the route the network allows (SIP audio or video, call-through, or the user's
// choice in an alert). Every attempt ends in one status for the delegate.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace calling {

struct AlertRequest;

enum CallMakerStatus {
    CallPlaced = 0,
    CallEmptyNumber = 1,
    CallNoRoute = 2,
    CallNoDefaultAccount = 3,
    CallCancelled = 4,
    CallNotRegistered = 5,
    CallServiceScreenOpened = 6,
    CallInvalidCallThroughNumber = 7,
};

class CallMakerDelegate {
public:
    virtual ~CallMakerDelegate() = default;
    virtual void callStatus(int status) = 0;
};

class CallMaker {
public:
    void setDelegate(CallMakerDelegate* value) { delegate_ = value; }
    CallMakerDelegate* delegate() const { return delegate_; }
    void setNumber(const QString& value) { number_ = value; }
    QString number() const { return number_; }
    void setParentViewController(QObject* value) { parent = value; }
    QObject* parentViewController() const { return parent; }

    void call();
    void makeSipAudioCall();
    void makeSipVideoCall();
    void makeCallThrough();
    bool ifValidCallThroughNumber() const;
    // The route alert's buttons: 0 the main one, i >= 1 the other button i - 1.
    void squareAlertViewTapped(int index);

    // The build's service code ("" turns it off, as release builds have it).
    static QString debugScreenDialCode();
    // What opens the debug settings screen for the default account (the shell installs it).
    static void setDebugScreenOpener(std::function<void(int accountUid)> opener);

private:
    void makeSipCall(bool video);
    void status(int code);

    CallMakerDelegate* delegate_ = nullptr;
    QString number_;
    QPointer<QObject> parent;
    QString mainTitle;
    QStringList otherTitles;
    // An alert that outlives its call maker finds it gone instead of calling into freed memory.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace calling
