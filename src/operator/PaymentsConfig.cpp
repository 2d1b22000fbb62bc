#include "operator/PaymentsConfig.h"

#include "core/LoggableUrl.h"
#include "operator/PaymentsBuildInfo.h"

#include <QUrl>

namespace operator_services {

PaymentsConfig PaymentsConfig::build()
{
    PaymentsConfig config;
    config.paymentsNamespace = QStringLiteral(SOFTPHONE_PAYMENTS_NAMESPACE);
    config.creditsDomain = QStringLiteral(SOFTPHONE_CREDITS_DOMAIN);
    config.allowPlainHttp = OPERATOR_PAYMENTS_ALLOW_HTTP != 0;
    return config;
}

bool PaymentsConfig::urlAllowed(const QString& url) const
{
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == QLatin1String("https") || (allowPlainHttp && scheme == QLatin1String("http"));
}

QString PaymentsConfig::loggable(const QString& url) { return core::loggableUrl(QUrl(url)); }

} // namespace operator_services
