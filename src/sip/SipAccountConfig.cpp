#include "sip/SipAccountConfig.h"

#include "core/Log.h"
#include "core/Transform.h"

namespace sip {

namespace {

QString stringOf(const QVariantMap& sets, const char* key)
{
    const QVariant value = sets.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

bool SipAccountConfig::setupAccCfg(const QVariantMap& sets, stack::AccountConfig* cfg)
{
    *cfg = stack::AccountConfig();
    cfg->id = core::Transform::transform(sets, QStringLiteral("sipCore.url.full3.nodp"), sets).toString();
    if (cfg->id.isEmpty()) {
        LOGE("invalid SIP URL '%@' in local id argument", cfg->id);
        return false;
    }
    if (!setupRegUri(cfg, sets)) {
        LOGE("failed setupRegUri");
        return false;
    }
    stack::Credential credential;
    const QString authname = stringOf(sets, "authname");
    credential.username = authname.isEmpty() ? stringOf(sets, "username") : authname;
    credential.password = stringOf(sets, "password");
    cfg->credentials = {credential};
    cfg->registerOnAdd = false;
    cfg->regTimeoutSec = sets.value(QStringLiteral("expiryTime")).toInt();
    cfg->keepAliveSec = sets.value(QStringLiteral("keepAlive")).toInt();
    cfg->regRetryIntervalSec = sets.value(QStringLiteral("regRetryInterval")).toInt();
    return true;
}

bool SipAccountConfig::setupRegUri(stack::AccountConfig* cfg, const QVariantMap& sets)
{
    QVariantMap data = sets;
    data.insert(QStringLiteral("doNotAddHost"), true);
    const QString uri =
        core::Transform::transform(stringOf(sets, "server"), QStringLiteral("sipCore.url.full.nodp"), data).toString();
    if (uri.isEmpty()) {
        LOGE("invalid SIP URL '%@' in registrar argument", uri);
        return false;
    }
    cfg->registrarUri = uri;
    LOGI("registrar %@", uri);
    return true;
}

} // namespace sip
