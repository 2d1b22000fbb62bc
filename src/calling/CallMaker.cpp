/*
 * Decides how a dialled number is called and reports the outcome as a status code. call() checks
 * the parent and the number, then the service code, then the default account, and asks
 * CallThroughCallMaker for a route. The route either starts a SIP or call-through call directly or
 * fills mainTitle and otherTitles and shows an alert. Those titles are the state shared with
 * squareAlertViewTapped, which maps the tapped button back to a call by its text, so they must
 * stay unchanged while the alert is open.
 */
#include "calling/CallMaker.h"

#include "calling/CallingBuildInfo.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CallingAlerts.h"
#include "calling/Keys.h"
#include "calling/SipGate.h"
#include "calling/ValidationCenter.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "settings/SettingsWrapper.h"

#include <QRegularExpression>
#include <mutex>

namespace calling {

namespace {

const QString kAudio = QStringLiteral("Audio");
const QString kVideo = QStringLiteral("Video");
const QString kCallthrough = QStringLiteral("Callthrough");
const QString kCancel = QStringLiteral("Cancel");

std::mutex openerMutex;
std::function<void(int)> debugOpener;

std::shared_ptr<CallThroughCallMaker> callThrough()
{
    // Asked through the registry: a row of the background boot list makes it, and the registry's
    // lock hands it safely to the screens' thread.
    return core::Askable::require<CallThroughCallMaker>(core::kCallthInst);
}

} // namespace

QString CallMaker::debugScreenDialCode() { return QStringLiteral(SOFTPHONE_DEBUG_DIAL_CODE); }

void CallMaker::setDebugScreenOpener(std::function<void(int)> opener)
{
    std::lock_guard lock(openerMutex);
    debugOpener = std::move(opener);
}

void CallMaker::status(int code)
{
    if (delegate_)
        delegate_->callStatus(code);
}

void CallMaker::call()
{
    if (!parent) {
        LOGE("CallMaker::call no parent view controller");
        return;
    }
    if (number_.isEmpty()) {
        status(CallEmptyNumber);
        return;
    }
    const QString serviceCode = debugScreenDialCode();
    if (!serviceCode.isEmpty() && number_ == serviceCode) {
        const auto account = core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
        if (!account) {
            status(CallNoDefaultAccount);
            return;
        }
        std::function<void(int)> opener;
        {
            // The opener is copied under the lock and run after it, so one that calls
            // setDebugScreenOpener itself cannot deadlock on the mutex.
            std::lock_guard lock(openerMutex);
            opener = debugOpener;
        }
        if (opener)
            opener(account->uid());
        status(CallServiceScreenOpened);
        return;
    }
    if (!ValidationCenter::defaultAccountExists()) {
        status(CallNoDefaultAccount);
        return;
    }
    mainTitle.clear();
    otherTitles.clear();
    const int route = callThrough()->callThroughAction();
    const bool video = settings::SettingsWrapper::valueForKey(QStringLiteral("videoCall")).toBool();
    const int mode = settings::SettingsWrapper::valueForKey(QStringLiteral("videoCallOutgoingMode")).toInt();
    switch (route) {
    case CallThroughNone:
        ValidationCenter::networkNeededBeforeCall(-1);
        status(CallNoRoute);
        return;
    case CallThroughSipOnly:
        if (!video) {
            mainTitle = kAudio;
            // No alert is shown here: with Audio as the main title, index 0 goes straight to
            // makeSipAudioCall.
            squareAlertViewTapped(0);
            return;
        }
        if (mode == 0) {
            makeSipVideoCall();
            return;
        }
        if (mode == 1) {
            makeSipAudioCall();
            return;
        }
        if (mode == 2) {
            mainTitle = kAudio;
            otherTitles = {kVideo};
        }
        break;
    case CallThroughOnly: makeCallThrough(); return;
    case CallThroughChoose:
        if (!video || mode == 1) {
            mainTitle = kAudio;
            otherTitles = {kCallthrough};
        } else if (mode == 0) {
            mainTitle = kVideo;
            otherTitles = {kCallthrough};
        } else if (mode == 2) {
            mainTitle = kAudio;
            otherTitles = {kVideo, kCallthrough};
        }
        break;
    case CallThroughConfirm: mainTitle = kCallthrough; break;
    default: break;
    }
    // Cancel goes last, after the route's own choices. With Audio as the main button and Video,
    // Callthrough and Cancel as the others, index 2 picks otherTitles[1], Callthrough.
    otherTitles.append(kCancel);

    AlertRequest alert;
    alert.mainButton = mainTitle;
    alert.mainImage = QStringLiteral("phone_icon_grey");
    alert.otherButtons = otherTitles;
    for (const QString& title : otherTitles)
        alert.otherImages.append(title == kCancel ? QStringLiteral("decline_icon_grey") : QString());
    alert.alignment = 16;
    // The weak token expires with the call maker, so a late tap does nothing. number_ and parent
    // are read at the tap, not when the alert opens.
    alert.tapped = [this, token = std::weak_ptr<bool>(alive)](int index) {
        if (!token.expired())
            squareAlertViewTapped(index);
    };
    CallingAlerts::show(alert);
}

void CallMaker::squareAlertViewTapped(int index)
{
    // value() gives an empty title for an index out of range, which matches no branch, so such a
    // tap starts nothing and reports no status.
    const QString title = index == 0 ? mainTitle : otherTitles.value(index - 1);
    if (title == kCallthrough)
        makeCallThrough();
    else if (title == kAudio && index == 0)
        makeSipAudioCall();
    else if (title == kVideo)
        makeSipVideoCall();
    else if (title == kCancel)
        status(CallCancelled);
}

void CallMaker::makeSipAudioCall() { makeSipCall(false); }
void CallMaker::makeSipVideoCall() { makeSipCall(true); }

void CallMaker::makeSipCall(bool video)
{
    // A failed check ends the attempt before SipGate is asked to place anything.
    if (!ValidationCenter::networkNeededBeforeCall(-1)) {
        status(CallNotRegistered);
        return;
    }
    SipGate::current()->placeCall(number_, video, parent);
    status(CallPlaced);
}

bool CallMaker::ifValidCallThroughNumber() const
{
    static const QRegularExpression valid(QStringLiteral("^[0-9+*#]+$"));
    return valid.match(number_).hasMatch();
}

void CallMaker::makeCallThrough()
{
    // The transformed text replaces number_ itself, so number() returns it from here on; a result
    // that is not a string leaves the number as dialled. The character check below runs on this
    // final form.
    const QVariant user = core::Transform::transform(number_, calling::kSipCoreUrlUser);
    if (user.typeId() == QMetaType::QString)
        number_ = user.toString();
    if (!ifValidCallThroughNumber()) {
        CallingAlerts::showError(
            QStringLiteral("Invalid number"),
            QStringLiteral("Number you are calling contains invalid characters. Valid characters are: 1234567890+*#"));
        status(CallInvalidCallThroughNumber);
        return;
    }
    const auto service = callThrough();
    service->setParetnViewCtrl(parent);
    // makeCall returns nothing, so CallPlaced here means that the number was handed over, not that
    // the dialler took it.
    service->makeCall(number_);
    status(CallPlaced);
}

} // namespace calling
