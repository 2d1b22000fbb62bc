#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

class QNetworkRequest;

namespace webapi {

// Shapes requests to the operator's web services: credential header, user agent, the device
// headers that identify the installation, and form bodies.
class WebApiHelper {
public:
    WebApiHelper() = delete;

    // Sets "Authorization: Basic ..." (one line), replacing any earlier one.
    static void addAuthHeaders(QNetworkRequest& request, const QString& username, const QString& pass);
    static void addUserAgent(QNetworkRequest& request);
    // The device headers and the user agent; with `includeEMCSAuth` also the Basic credential of
    // the settings "provisioning.emcdUser" and "provisioning.emcdPass".
    static void setupEMCDHeaders(QNetworkRequest& request, bool includeEMCSAuth);
    // "key=value&..." in the map's order, keys and values percent-encoded as UTF-8.
    static QString buildPostBody(const QVariantMap& fields);
    // The URL with the fields appended as its query, encoded as in a form body.
    static QString urlWithQuery(const QString& url, const QVariantMap& fields);

    // UTF-8 percent-escape that also escapes "!*'();:@&=+$,/?%#[]".
    static QString percentEscape(const QString& text);
    static QByteArray basicCredential(const QString& username, const QString& pass);
    static QString userAgent();
    // "RFC5626InstanceId" of the default account, else (no default, or an empty identifier) of the
    // settings template "account".
    static QString instanceIdentifier();
    // The first 32 characters of an instance identifier as 8-4-4-4-12; empty when it is shorter.
    static QString deviceUuid(const QString& instanceId);

    // Where the user defaults are read by key path; until the store is wired every value is empty.
    using SettingReader = std::function<QVariant(const QString& keyPath)>;
    static void setSettingReader(SettingReader reader);
};

} // namespace webapi
