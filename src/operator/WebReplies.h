#pragma once
// What the operator web API sources share: the transport rule for passwords and JSON replies.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace webapi {
class WebAPIProtocol;
}

namespace operator_services {

// A password goes over https only, unless the build lets credentials travel over plain HTTP.
bool mayCarryPassword(const QString& url, const webapi::WebAPIProtocol* client);

// The reply as a JSON object; nothing (logged) when it is none.
std::optional<QJsonObject> jsonObjectOf(const QString& reply, const char* what);
// A JSON number or numeric text as a number; nothing for anything else.
std::optional<double> numberOf(const QJsonValue& value);

} // namespace operator_services
