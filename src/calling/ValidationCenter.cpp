/*
 * Decides whether a call or message may go ahead and, if not, shows the user one alert with the
 * reason. One check looks at the registry for an account and a tunnel, the other asks the current
 * SIP gate about registration.
 */
#include "calling/ValidationCenter.h"

#include "accounts/Keys.h"
#include "calling/CallingAlerts.h"
#include "calling/SipGate.h"
#include "core/Askable.h"
#include "core/Value.h"
#include "sip/Keys.h"

#include <QObject>

namespace calling {

bool ValidationCenter::defaultAccountExists()
{
    QString message;
    if (core::isEmptyValue(core::Askable::askForObject(accounts::kAccountsAccountsDef))) {
        message = QStringLiteral("Please configure account first");
    } else {
        const auto tunnel = core::Askable::askFor(sip::kSipManagerNetCtrl);
        // Without a tunnel object there is no route to wait for, so an account alone is enough.
        if (!tunnel || tunnel->property("etablished").toBool())
            return true;
        message = QStringLiteral("Please wait until route is established");
    }
    CallingAlerts::showError(QStringLiteral("Account error"), message);
    return false;
}

bool ValidationCenter::networkNeededBeforeCall(long long accountIndex)
{
    const auto gate = SipGate::current();
    // Only -1 is replaced by the default account; any other index goes to the gate as it is.
    const int index = accountIndex == -1 ? gate->defaultAccId() : static_cast<int>(accountIndex);
    if (gate->isRegistered(index))
        return true;
    CallingAlerts::showErrorLater(
        QStringLiteral("Error"),
        QStringLiteral(
            "Please check your network and account settings. It looks like account isn't registered on server!"));
    return false;
}

} // namespace calling
