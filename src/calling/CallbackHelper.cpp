/*
 * Carries the callback screen's actions to the callback service, with the user defaults as the
 * shared state: both numbers, the invite option and the status text are kept there. A picked
 * contact's number is written to the defaults; doCall later reads both numbers back, passes them
 * through the dialing plan and hands them to the CallbackManager. Status changes come back through
 * the delegate method and end in showStatus, which stores the text and reloads the screen.
 */
#include "calling/CallbackHelper.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "sip/Keys.h"

namespace calling {

namespace {

// An invalid or null value reads as an empty string, which is how doCall notices that a number has
// not been chosen yet.
QString setting(const char* key)
{
    return core::Utils::objectFromUserDefaultsForPath(QString::fromLatin1(key)).toString();
}

// The default account's dialing plan; nothing when the plan refuses the text.
QString dialable(const QString& number)
{
    // With no transformer registered the number passes unchanged, so doCall's check for an empty
    // result can only catch a refusal when a plan exists.
    if (!core::Transform::hasTransformer(sip::kDialPlanNumberTransform))
        return number;
    // With no account given: the default account's plan, and only dialling characters pass.
    return core::Transform::transform(number, sip::kDialPlanNumberTransform, QVariant()).toString();
}

} // namespace

CallbackHelper::CallbackHelper()
    : callbackMgr(std::make_shared<CallbackManager>())
{
}

CallbackHelper::~CallbackHelper()
{
    // The manager can outlive this object, since a pending request holds it by shared pointer.
    // Clearing the delegate keeps a late status from reaching a destroyed helper.
    callbackMgr->setDelegate(nullptr);
    callbackMgr->invalidateAndDestroy();
}

std::shared_ptr<CallbackHelper> CallbackHelper::registered()
{
    if (auto helper = core::Askable::askFor(calling::kCallbackHelper))
        return helper;
    auto helper = std::make_shared<CallbackHelper>();
    core::Askable::registerConstValue(helper, calling::kCallbackHelper);
    return helper;
}

// Off is an absent or empty value, "NO", "false" or "0", whatever the case or surrounding spaces;
// other text is on. So " no " gives 0 and "2" gives 1.
int CallbackHelper::simulInviteType()
{
    const QVariant value = core::Utils::objectFromUserDefaultsForPath(QStringLiteral("callback.simulInvite"));
    if (!value.isValid() || value.isNull())
        return 0;
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")
        || text.isEmpty())
        return 0;
    return 1;
}

void CallbackHelper::onSelectSrcFromCtxPressed() { openPicker(true); }
void CallbackHelper::onSelectDestFromCtxPressed() { openPicker(false); }

void CallbackHelper::openPicker(bool source)
{
    const auto picker = ContactsPicker::installed();
    if (!picker) {
        LOGI("No contacts picker: the callback numbers are typed");
        return;
    }
    // Kept until the picker answers, because its callbacks do not say which of the two numbers was
    // being chosen.
    selectSourceCtx = source;
    picker->present(this);
}

bool CallbackHelper::contactPicked(const QVariant&, const QVariant& defaultCallItem)
{
    takePicked(defaultCallItem);
    return false;
}

bool CallbackHelper::numberPicked(const QVariant&, const QVariant&, const QVariant& callItem)
{
    takePicked(callItem);
    return false;
}

bool CallbackHelper::takePicked(const QVariant& callItem)
{
    const QString number = ContactsPicker::rawNumber(callItem);
    if (number.isEmpty()) {
        LOGW("The picked contact has no number to call back; the picker stays");
        return false;
    }
    core::Utils::setObjectFromUserDefaultsForPath(
        selectSourceCtx ? QStringLiteral("callback.source") : QStringLiteral("callback.destination"), number);
    // The status text itself does not change here; writing it back triggers the reload that lets
    // the screen show the new number.
    showStatus(setting("callback.status"));
    if (const auto picker = ContactsPicker::installed())
        picker->dismiss();
    return true;
}

void CallbackHelper::pickerCancelled()
{
    if (const auto picker = ContactsPicker::installed())
        picker->dismiss();
}

void CallbackHelper::doCall()
{
    if (callbackMgr->callInProgress()) {
        LOGW("Callmanager already in use, ignoring...");
        return;
    }
    const QString source = setting("callback.source");
    const QString destination = setting("callback.destination");
    if (source.isEmpty() || destination.isEmpty())
        return;
    const QString from = dialable(source);
    const QString to = dialable(destination);
    // A number the plan cannot dial is not sent: the service would call something else.
    if (from.isEmpty() || to.isEmpty()) {
        // When both numbers are refused, the message names the source.
        const QString which = from.isEmpty() ? source : destination;
        LOGW("The dialing plan does not accept %@: no callback requested", which);
        showStatus(QStringLiteral("Number not valid: %1").arg(which));
        return;
    }
    // Set before the request, so that its first status already has a receiver.
    callbackMgr->setDelegate(this);
    callbackMgr->requestCall(from, to, simulInviteType());
}

void CallbackHelper::doHangup()
{
    if (callbackMgr->callInProgress())
        callbackMgr->endCall();
    else
        LOGW("Callmanager not in use, nothing to hangup");
}

void CallbackHelper::onCallbackStatusChange(const QString& status, int) { showStatus(status); }

void CallbackHelper::showStatus(const QString& text)
{
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("callback.status"), text);
    // A screen that offers a reload shows the new text at once; others on their next showing.
    if (mScreen && mScreen->metaObject()->indexOfMethod("reloadTable()") >= 0)
        QMetaObject::invokeMethod(mScreen, "reloadTable");
}

} // namespace calling
