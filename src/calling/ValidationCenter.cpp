#include "calling/ValidationCenter.h"

#include "calling/CallingAlerts.h"
#include "calling/SipGate.h"
#include "core/Askable.h"
#include "core/Value.h"

#include <QObject>

namespace calling {

bool ValidationCenter::defaultAccountExists()
{
    QString message;
    if (core::isEmptyValue(core::Askable::askForObject(QStringLiteral("accounts.accounts.def")))) {
        message = QStringLiteral("Please configure account first");
    } else {
        const auto tunnel = core::Askable::askFor<QObject>(QStringLiteral("sipManager.net.ctrl"));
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
