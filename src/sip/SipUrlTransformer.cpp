/*
 * Turns a text, an account or its settings into SIP address text, and cuts such text down to its
 * user, domain or display name. Each purpose string is tied to a rule in one table, which
 * transform searches by exact name. The address builders stack up: shortUrl adds dial plan, host
 * and scheme, fullUrl adds transport and angle brackets, and fullUrl2 and fullUrl3 add route flags
 * or a contact name. The data argument supplies the account settings, with the default account
 * standing in when it is empty.
 */
#include "sip/SipUrlTransformer.h"

#include "accounts/MemberProtocol.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "sip/Keys.h"
#include "sip/SipAccountTable.h"

#include <functional>

namespace sip {

namespace {

using Settings = std::optional<QVariantMap>;
using Builder = std::optional<QString> (*)(const QVariant&, const QVariant&, bool);

const QString noDialPlan = QStringLiteral(".nodp");

// A settings dictionary in any of the forms accounts travel in; none for other values.
Settings settingsIn(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (const core::SharedDict dict = core::sharedDictOf(value))
        return *dict;
    if (const auto account = core::as<SipAccount>(value))
        return account->settings();
    return std::nullopt;
}

// Gives no settings while there is no engine table, so the builders then work without an account.
Settings defaultAccountSettings()
{
    const SipAccountTable* table = SipAccountTable::engineTable();
    return table ? table->getSetsForAccIndex(table->getDefaultAccId()) : std::nullopt;
}

// Empty data means the default account. Data of an unusable kind does not fall back on it: the
// result is empty, so the address is not completed with the server of an account the caller did
// not name.
Settings settingsFor(const QVariant& data)
{
    if (core::isEmptyValue(data))
        return defaultAccountSettings();
    const Settings given = settingsIn(data);
    if (!given)
        LOGW("sip url: data is no account settings (%@), address left as it is", core::typeNameOf(data));
    return given;
}

// These three helpers dereference the optional without a check, so callers must test settings
// first. A missing key reads as an empty text, 0 or false.
QString text(const Settings& settings, const char* key) { return settings->value(QLatin1String(key)).toString(); }
int number(const Settings& settings, const char* key) { return settings->value(QLatin1String(key)).toInt(); }
bool flag(const Settings& settings, const char* key) { return settings->value(QLatin1String(key)).toBool(); }

// Runs the number through the dial plan transformer together with the account kept in the
// settings. If the answer is not a string or is empty, the number stays as it was.
QString dialled(const QString& raw, const Settings& settings)
{
    const QVariant account = settings ? settings->value(QStringLiteral("accMgr.account")) : QVariant();
    const QVariant result = core::Transform::transform(raw, sip::kDialPlanNumberTransform, account);
    return result.typeId() == QMetaType::QString && !result.toString().isEmpty() ? result.toString() : raw;
}

QString bracketed(const QString& address) { return QLatin1Char('<') + address + QLatin1Char('>'); }

// One purpose: its rule over source and data.
using Rule = std::function<std::optional<QString>(const QVariant&, const QVariant&)>;

Rule withDialPlan(Builder build, bool useDialPlan)
{
    return
        [build, useDialPlan](const QVariant& source, const QVariant& data) { return build(source, data, useDialPlan); };
}

// Builds the full address first and then converts it. The dial plan stays off, because these
// purposes take apart an address as it stands and must not renumber it.
Rule afterFull(QString (*convert)(const QString&))
{
    return [convert](const QVariant& source, const QVariant& data) -> std::optional<QString> {
        const auto full = SipUrlTransformer::fullUrl(source, data, false);
        return full ? std::optional<QString>(convert(*full)) : std::nullopt;
    };
}

const QList<std::pair<QString, Rule>>& rules()
{
    // Built once, on first use, and shared by every later lookup.
    static const QList<std::pair<QString, Rule>> table = [] {
        QList<std::pair<QString, Rule>> list;
        const QList<std::pair<QString, Builder>> built = {
            {QStringLiteral("sipCore.url.short"), &SipUrlTransformer::shortUrl},
            {QStringLiteral("sipCore.url.full"), &SipUrlTransformer::fullUrl},
            {QStringLiteral("sipCore.url.full2"), &SipUrlTransformer::fullUrl2},
            {QStringLiteral("sipCore.url.full3"), &SipUrlTransformer::fullUrl3},
        };
        // Each builder is listed twice: under its plain purpose with the dial plan, and with
        // ".nodp" appended without it.
        for (const auto& [purpose, build] : built) {
            list.append({purpose, withDialPlan(build, true)});
            list.append({purpose + noDialPlan, withDialPlan(build, false)});
        }
        // Works on the source alone. The data is ignored, so no server or transport from an
        // account gets into the result.
        list.append({QStringLiteral("sipCore.url.full.toshort"),
                     [](const QVariant& source, const QVariant&) -> std::optional<QString> {
                         const auto raw = SipUrlTransformer::extractRawUri(source);
                         return raw ? std::optional<QString>(SipUrlTransformer::convertToShort(*raw)) : std::nullopt;
                     }});
        list.append({QStringLiteral("sipCore.url.user_domain"), afterFull(&SipUrlTransformer::convertToShort)});
        // Two cuts in a row: the full address sip:bob@pbx:5080 becomes "bob@pbx" and then "bob".
        list.append({QStringLiteral("sipCore.url.user"), afterFull([](const QString& full) {
                         return SipUrlTransformer::convertToUser(SipUrlTransformer::convertToShort(full));
                     })});
        list.append({QStringLiteral("sipCore.url.displayName"), afterFull(&SipUrlTransformer::convertToDisplayName)});
        return list;
    }();
    return table;
}

// Registered so that nobody else takes them, but without a rule.
const QStringList proxyPurposes
    = {QStringLiteral("sipCore.url.full.proxy"), QStringLiteral("sipCore.url.full.proxy.nodp")};

QStringList allPurposes()
{
    QStringList list;
    for (const auto& rule : rules())
        list.append(rule.first);
    // The proxy purposes are registered with the others but are not in the rule table, so
    // transform logs them as improper and returns an empty value.
    return list + proxyPurposes;
}

} // namespace

// Must stay below noDialPlan and proxyPurposes: namespace-scope objects of one source file are
// initialised in the order they are written, and allPurposes reads both.
const QStringList SipUrlTransformer::purposes = allPurposes();

// One shared instance serves all purposes.
void SipUrlTransformer::registerAsTransformer()
{
    const auto shared = std::make_shared<SipUrlTransformer>();
    for (const QString& purpose : purposes)
        core::Transform::registerTransformer(shared, purpose);
}

void SipUrlTransformer::unregisterAsTransformer()
{
    for (const QString& purpose : purposes)
        core::Transform::unregisterTransformerForPurpouse(purpose);
}

QVariant SipUrlTransformer::transform(const QVariant& value, const QString& purpose)
{
    return transform(value, purpose, QVariant());
}

QVariant SipUrlTransformer::transform(const QVariant& value, const QString& purpose, const QVariant& data)
{
    for (const auto& [name, rule] : rules()) {
        if (name != purpose)
            continue;
        const auto result = rule(value, data);
        // A rule without a result gives an invalid QVariant, just as an unknown purpose does; only
        // the unknown purpose is logged here.
        return result ? QVariant(*result) : QVariant();
    }
    LOGE("Improper purpose: %@", purpose);
    return {};
}

// Brings the accepted kinds of source to one text: a string, an account object, or settings in one
// of the forms settingsIn knows. Anything else, and settings without a username, gives no result.
std::optional<QString> SipUrlTransformer::extractRawUri(const QVariant& source)
{
    if (source.typeId() == QMetaType::QString) {
        const QString text = source.toString();
        // A leading angle bracket is removed together with the last character, which is taken to
        // be its partner.
        return text.startsWith(QLatin1Char('<')) ? text.mid(1, text.size() - 2) : text;
    }
    if (const auto account = core::as<accounts::MemberProtocol>(source))
        return QStringLiteral("%1@%2").arg(account->username(), account->domain());
    const Settings settings = settingsIn(source);
    if (!settings) {
        LOGE("Unssuported source");
        return std::nullopt;
    }
    if (text(settings, "username").isEmpty()) {
        LOGW("sip url: account settings without \"username\"");
        return std::nullopt;
    }
    // A port is written only when it is above 0: "bob@pbx:5080" with port 5080, "bob@pbx" without
    // one. The account object above gives user and domain only.
    const int port = number(settings, "port");
    return QStringLiteral("%1@%2%3").arg(text(settings, "username"), text(settings, "server"),
                                         port > 0 ? QStringLiteral(":%1").arg(port) : QString());
}

std::optional<QString> SipUrlTransformer::shortUrl(const QVariant& source, const QVariant& data, bool useDialPlan)
{
    std::optional<QString> raw = extractRawUri(source);
    if (!raw)
        return std::nullopt;
    const Settings settings = settingsFor(data);
    // The dial plan runs before host and scheme are added, so it sees the number as it was given.
    QString address = useDialPlan ? dialled(*raw, settings) : *raw;
    if (settings) {
        const int port = number(settings, "port");
        const QString server = text(settings, "server");
        const bool bare = flag(settings, "doNotAddHost");
        // "12" with server "pbx" and port 5080 becomes "12@pbx:5080", and with port 0 "12@pbx".
        // With doNotAddHost on, no server is added, and the port follows only if it is neither 0
        // nor 5060 and no colon is found from index 5 on. Starting there passes over the colon of
        // "sip:" at index 3 or "sips:" at index 4.
        if (!address.contains(QLatin1Char('@')) && !bare && !server.isEmpty())
            address += port != 0 ? QStringLiteral("@%1:%2").arg(server).arg(port) : QStringLiteral("@%1").arg(server);
        else if (bare && address.size() > 5 && address.indexOf(QLatin1Char(':'), 5) < 0 && port != 0 && port != 5060)
            address += QStringLiteral(":%1").arg(port);
    }
    if (!address.contains(QLatin1String("sip:")) && !address.contains(QLatin1String("sips:")))
        address.prepend(QLatin1String("sip:"));
    return address;
}

std::optional<QString> SipUrlTransformer::fullUrl(const QVariant& source, const QVariant& data, bool useDialPlan)
{
    std::optional<QString> address = shortUrl(source, data, useDialPlan);
    if (!address) {
        LOGE("Uh ah nothing happen...");
        return std::nullopt;
    }
    const Settings settings = settingsFor(data);
    // A transport already in the address is kept; the account's transportType only fills the gap.
    if (settings && !address->contains(QLatin1String(";transport=")) && !text(settings, "transportType").isEmpty())
        *address += QStringLiteral(";transport=%1").arg(text(settings, "transportType"));
    // The brackets come after the transport has been added, so the parameter ends up inside them,
    // as in sip:12@pbx;transport=tcp between the brackets. An address that already has a bracket
    // is not wrapped again.
    if (!address->contains(QLatin1Char('<')) && !address->contains(QLatin1Char('>')))
        *address = bracketed(*address);
    return address;
}

std::optional<QString> SipUrlTransformer::fullUrl2(const QVariant& source, const QVariant& data, bool useDialPlan)
{
    std::optional<QString> address = fullUrl(source, data, useDialPlan);
    const Settings settings = settingsFor(data);
    // Without settings there are no route flags to read, so the plain full address is returned.
    if (!address || !settings)
        return address;
    // Each flag is looked for first, so an address that already carries it does not get it twice.
    if (flag(settings, "looseRoute") && !address->contains(QLatin1String(";lr")))
        *address += QLatin1String(";lr");
    if (flag(settings, "hideRoute") && !address->contains(QLatin1String(";hide")))
        *address += QLatin1String(";hide");
    return address;
}

std::optional<QString> SipUrlTransformer::fullUrl3(const QVariant& source, const QVariant& data, bool useDialPlan)
{
    std::optional<QString> address = fullUrl(source, data, useDialPlan);
    if (!address)
        return address;
    if (!address->contains(QLatin1Char('<')))
        *address = bracketed(*address);
    const Settings settings = settingsFor(data);
    // The contact goes in quotes directly before the bracketed address, the form that
    // convertToDisplayName reads back. An empty contact leaves the address without a name.
    if (settings && !text(settings, "contact").isEmpty())
        *address = QStringLiteral("\"%1\"%2").arg(text(settings, "contact"), *address);
    return address;
}

// Drops everything up to the closing quote. The opening quote is taken off first, so that the
// search finds the closing one; text without quotes comes back unchanged.
QString SipUrlTransformer::removeDisplayName(const QString& text)
{
    QString rest = text.startsWith(QLatin1Char('"')) ? text.mid(1) : text;
    const qsizetype quote = rest.indexOf(QLatin1Char('"'));
    return quote < 0 ? rest : rest.mid(quote + 1);
}

// Reduces an address to user and host: a quoted "Bob", a space and the bracketed
// sip:12@pbx:5080;transport=tcp become "12@pbx". A single space after the name is accepted.
QString SipUrlTransformer::convertToShort(const QString& text)
{
    QString rest = removeDisplayName(text);
    if (rest.startsWith(QLatin1Char(' ')))
        rest.remove(0, 1);
    // The scheme has to go before the scan below, which would otherwise stop at its colon and
    // return just "sip".
    if (rest.startsWith(QLatin1String("sip:")))
        rest.remove(0, 4);
    else if (rest.startsWith(QLatin1String("<sip:")))
        rest.remove(0, 5);
    // The colons of a bracketed IPv6 host are no port separator.
    bool inHost = false;
    // Cuts at the first semicolon, closing angle bracket or colon outside square brackets,
    // whichever comes first. Text with none of them is returned whole.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        if (c == QLatin1Char('['))
            inHost = true;
        else if (c == QLatin1Char(']'))
            inHost = false;
        else if (c == QLatin1Char(';') || c == QLatin1Char('>') || (c == QLatin1Char(':') && !inHost))
            return rest.left(i);
    }
    return rest;
}

// Without an "@" the result is empty and not the whole text, so a bare host is not mistaken for a
// user.
QString SipUrlTransformer::convertToUser(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : text.left(at);
}

QString SipUrlTransformer::convertToDisplayName(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    // The name counts only when something follows its closing quote, so a text that is nothing but
    // a quoted word gives an empty name, as does one with fewer than two quotes.
    if (close < 0 || close + 1 >= text.size())
        return {};
    return text.mid(open + 1, close - open - 1);
}

} // namespace sip
