// Our client certificate for TLS servers that ask for one. belle-sip asks without saying which
// connection it is for, so the default account's certificate answers, else the first account's
// that has one.
#include "core/Log.h"
#include "stack/EndpointPrivate.h"

#include <belle-sip/auth-helper.h>

#include <QFileInfo>

namespace stack {

namespace {

// Owns one reference to the chain and one to the key until the end of the scope. Either may be
// null, so a half-loaded pair is released too.
struct ClientIdentity {
    belle_sip_certificates_chain_t* chain = nullptr;
    belle_sip_signing_key_t* key = nullptr;
    ~ClientIdentity()
    {
        if (chain)
            belle_sip_object_unref(chain);
        if (key)
            belle_sip_object_unref(key);
    }
};

// One path is enough: an account with a certificate but no key file counts as configured, so that
// loadIdentity reports the missing file instead of the account being passed over silently.
bool hasCertificate(const AccountConfig& config)
{
    return !config.tlsCertificateFile.isEmpty() || !config.tlsKeyFile.isEmpty();
}

// Checked before parsing, so that the message can tell a missing file from one with unusable
// contents. An empty path fails here as well.
bool readable(const QString& path, const char* what, QString* error)
{
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable())
        return true;
    *error = QStringLiteral("the client %1 file %2 is missing or unreadable").arg(QLatin1String(what), path);
    return false;
}

// Parsed files, referenced; the key's contents never reach the log.
bool loadIdentity(const AccountConfig& config, ClientIdentity* out, QString* error)
{
    if (!readable(config.tlsCertificateFile, "certificate", error) || !readable(config.tlsKeyFile, "key", error))
        return false;
    out->chain = belle_sip_certificates_chain_parse_file(config.tlsCertificateFile.toUtf8().constData(),
                                                         BELLE_SIP_CERTIFICATE_RAW_FORMAT_PEM);
    // Referenced before the checks below, so that an early return lets ClientIdentity release
    // whichever part was parsed.
    if (out->chain)
        belle_sip_object_ref(out->chain);
    // Kept in a variable because the parser gets a pointer into it. An empty password is passed as
    // null.
    const QByteArray password = config.tlsKeyPassword.toUtf8();
    out->key = belle_sip_signing_key_parse_file(config.tlsKeyFile.toUtf8().constData(),
                                                password.isEmpty() ? nullptr : password.constData());
    if (out->key)
        belle_sip_object_ref(out->key);
    if (!out->chain) {
        *error
            = QStringLiteral("the client certificate file %1 holds no PEM certificate").arg(config.tlsCertificateFile);
        return false;
    }
    if (!out->key) {
        *error
            = QStringLiteral("the client key file %1 cannot be read as a key (wrong password?)").arg(config.tlsKeyFile);
        return false;
    }
    return true;
}

} // namespace

// Loads the files as a trial and drops them again. An account without a certificate passes, and
// error is written only on failure.
bool checkClientCertificate(const AccountConfig& config, QString* error)
{
    if (!hasCertificate(config))
        return true;
    ClientIdentity identity;
    return loadIdentity(config, &identity, error);
}

// Reads the files anew at each request, so replaced files are picked up at the next one.
void Endpoint::Impl::answerClientCertificate(belle_sip_auth_event_t* event)
{
    // With default account 2 and accounts 0 to 3 in use, the order is 2, 0, 1, 3.
    std::vector<int> order;
    if (validIndex(defaultAccount))
        order.push_back(defaultAccount);
    for (int i = 0; i < int(accounts.size()); ++i)
        if (i != defaultAccount && accounts[i].used)
            order.push_back(i);
    for (int i : order) {
        const AccountConfig& config = accounts[i].cfg;
        if (!hasCertificate(config))
            continue;
        ClientIdentity identity;
        QString error;
        // A pair that does not load is logged and the next account gets its turn.
        if (!loadIdentity(config, &identity, &error)) {
            LOGE("account %d: no client certificate for the TLS server: %@", i, error);
            continue;
        }
        // The event takes its own references.
        belle_sip_auth_event_set_client_certificates_chain(event, identity.chain);
        belle_sip_auth_event_set_signing_key(event, identity.key);
        LOGI("TLS server asked for a client certificate: account %d's %@", i, config.tlsCertificateFile);
        return;
    }
    LOGW("TLS server asked for a client certificate and no account has one");
}

} // namespace stack
