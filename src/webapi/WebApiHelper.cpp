/*
 * Builds the header values and form texts that requests carry, from the app bundle, the device,
 * the default account and the settings. Settings are read through a replaceable function shared by
 * all threads behind a mutex, with the user defaults as fallback. The device headers start from
 * the instance identifier, which is cut into a UUID form. Headers are set by replacement, so a
 * later call overrides an earlier one of the same name.
 */
#include "webapi/WebApiHelper.h"

#include "accounts/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Bundle.h"

#include <QLocale>
#include <QMutex>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrl>

namespace webapi {

namespace {

const QString kInstanceIdKey = QStringLiteral("RFC5626InstanceId");

struct Reader {
    QMutex lock;
    WebApiHelper::SettingReader read;
};

Reader& reader()
{
    // Created on first use, which C++ guarantees to happen once even when several threads arrive
    // together.
    static Reader r;
    return r;
}

QVariant setting(const QString& keyPath)
{
    // The function is copied under the lock and called after it is released, so a slow reader
    // blocks nobody and one that calls setSettingReader() does not deadlock.
    WebApiHelper::SettingReader read;
    {
        QMutexLocker locker(&reader().lock);
        read = reader().read;
    }
    return read ? read(keyPath) : core::Utils::objectFromUserDefaultsForPath(keyPath);
}

// The platform's name for the kind of machine, never the name its user gave it.
QString deviceModelName() { return core::DeviceIdentity::machine(); }

void setHeader(QNetworkRequest& request, const char* name, const QString& value)
{
    request.setRawHeader(QByteArray(name), value.toUtf8());
}

} // namespace

void WebApiHelper::setSettingReader(SettingReader read)
{
    // Setting an empty function brings back the reading from the user defaults.
    QMutexLocker locker(&reader().lock);
    reader().read = std::move(read);
}

QByteArray WebApiHelper::basicCredential(const QString& username, const QString& pass)
{
    // For "user" and "pass" the text "user:pass" is encoded, giving "Basic dXNlcjpwYXNz". Qt's
    // Base64 has no line breaks, so long credentials still fit a header.
    return QByteArrayLiteral("Basic ") + core::format("%@:%@", username, pass).toUtf8().toBase64();
}

void WebApiHelper::addAuthHeaders(QNetworkRequest& request, const QString& username, const QString& pass)
{
    request.setRawHeader(QByteArrayLiteral("Authorization"), basicCredential(username, pass));
}

QString WebApiHelper::userAgent()
{
    // Short version 1.2 and build 34 give an agent that ends in ";ios;1.2.34tv".
    const QString version = core::format("%@.%@tv", platform::Bundle::shortVersion(), platform::Bundle::buildVersion());
    return core::format("%@;ios;%@", QStringLiteral("dorvo"), version);
}

void WebApiHelper::addUserAgent(QNetworkRequest& request) { setHeader(request, "User-Agent", userAgent()); }

QString WebApiHelper::instanceIdentifier()
{
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef, QVariant());
    if (!core::isEmptyValue(account)) {
        const QString own = core::accountValue(account, kInstanceIdKey).toString();
        // An account that lost its identifier still has a device: the template's one.
        if (!own.isEmpty())
            return own;
    }
    return setting(QStringLiteral("account.") + kInstanceIdKey).toString();
}

QString WebApiHelper::deviceUuid(const QString& instanceId)
{
    // The last group takes 12 characters from position 20, so 32 are needed; a shorter text would
    // yield incomplete groups.
    if (instanceId.size() < 32)
        return {};
    // "0123456789abcdef0123456789abcdef" becomes "01234567-89ab-cdef-0123-456789abcdef". The cut
    // goes by position and does not check the characters.
    return core::format("%@-%@-%@-%@-%@", instanceId.mid(0, 8), instanceId.mid(8, 4), instanceId.mid(12, 4),
                        instanceId.mid(16, 4), instanceId.mid(20, 12));
}

void WebApiHelper::setupEMCDHeaders(QNetworkRequest& request, bool includeEMCSAuth)
{
    const QString instanceId = instanceIdentifier();
    const QString uuid = deviceUuid(instanceId);
    // Without a usable identifier the two id headers are left out, while the other device headers
    // are still set.
    if (uuid.isEmpty()) {
        LOGE("Device headers without device id: instance identifier '%@' is shorter than 32 characters", instanceId);
    } else {
        setHeader(request, "Qn-Device-Uuid", uuid);
        setHeader(request, "X-DORVO-DEVICE-ID", uuid);
    }
    const QString model = deviceModelName();
    setHeader(request, "X-DORVO-DEVICE-NAME", model);
    setHeader(request, "Qn-Device-Name", model);
    setHeader(request, "Qn-Device-Model", model);
    setHeader(request, "Qn-Os-Family", QStringLiteral("iOS"));
    setHeader(request, "Qn-Os-Version", QSysInfo::productVersion());
    setHeader(request, "Qn-Os-Locale", QLocale().name());
    addUserAgent(request);
    // This replaces an Authorization already on the request, so callers that set their own pass
    // false.
    if (includeEMCSAuth)
        addAuthHeaders(request, setting(QStringLiteral("provisioning.emcdUser")).toString(),
                       setting(QStringLiteral("provisioning.emcdPass")).toString());
}

// Letters, digits and "-._~" stay as they are and a space becomes "%20", not "+". The encoded form
// is pure ASCII, so Latin-1 loses nothing.
QString WebApiHelper::percentEscape(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString WebApiHelper::buildPostBody(const QVariantMap& fields)
{
    QStringList pairs;
    // The map iterates in key order, so b = "x y" and a = "1&2" give "a=1%262&b=x%20y" whatever
    // the order of insertion. An empty value leaves "key=".
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        pairs << core::format("%@=%@", percentEscape(it.key()), percentEscape(it.value().toString()));
    return pairs.join(QLatin1Char('&'));
}

QString WebApiHelper::urlWithQuery(const QString& url, const QVariantMap& fields)
{
    if (fields.isEmpty())
        return url;
    // A URL that already has a query is extended: "list?x=1" with y = 2 becomes "list?x=1&y=2".
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + buildPostBody(fields);
}

} // namespace webapi
