/*
 * Helpers for talking to the operator's web API: one decides whether a password may be sent, the
 * others read JSON replies and turn what does not fit into an empty optional.
 */
#include "operator/WebReplies.h"

#include "core/Log.h"
#include "webapi/WebAPI.h"

#include <QJsonDocument>
#include <QUrl>

namespace operator_services {

bool mayCarryPassword(const QString& url, const webapi::WebAPIProtocol* client)
{
    if (QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    // A client of another kind, or none, casts to null; the build's own setting then decides.
    const auto* web = dynamic_cast<const webapi::WebAPI*>(client);
    return web ? web->config().allowPlainHttp : webapi::WebAPIConfig::fromBuild().allowPlainHttp;
}

std::optional<QJsonObject> jsonObjectOf(const QString& reply, const char* what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        LOGE("%@ reply is no JSON object (%@)", QString::fromLatin1(what), error.errorString());
        return std::nullopt;
    }
    return document.object();
}

std::optional<double> numberOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    // Text must be a number as a whole: " 12.5 " gives 12.5, "12 EUR" and empty text give nothing.
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace operator_services
