#pragma once
// The payment service's build settings, which tests may change.
#include <QString>

namespace operator_services {

struct PaymentsConfig {
    QString paymentsNamespace;
    // Named after descriptions that mention "credits".
    QString creditsDomain;
    bool allowPlainHttp = false;

    static PaymentsConfig build();
    // https, or http where the build allows it.
    bool urlAllowed(const QString& url) const;
    // The address as logs may show it: without any user name or password in it.
    static QString loggable(const QString& url);
};

} // namespace operator_services
