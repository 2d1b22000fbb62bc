/*
 * Packs a message party, a display name and a SIP address, into one string and takes it apart
 * again. The string is 0x01, display name, 0x02, address, 0x03, and both parts are stripped of
 * these characters before they are joined. Other code reaches this through the transform registry,
 * where the purpose selects encoding from a dictionary or account, or reading one part back.
 * Separate functions derive keys for comparing parties; these are for matching, not for display or
 * dialling.
 */
#include "messaging/FromToTransformer.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Transform.h"
#include "messaging/Keys.h"
#include "sip/SipUrlTransformer.h"

namespace messaging {

namespace {

const QString kOpen(QChar(0x01));
const QString kMiddle(QChar(0x02));
const QString kClose(QChar(0x03));

const QStringList& purposes()
{
    // Registering and unregistering both walk this list, and transform() has a branch for each
    // entry. A new purpose needs both.
    static const QStringList all{kFromToEncodeFrom,  kFromToEncodeTo, kFromToEncodeAccount, kFromToSipUrl,
                                 kFromToDisplayName, kFromToUser,     kFromToServer};
    return all;
}

QVariant defaultAccount() { return core::Askable::askForObject(accounts::kAccountsAccountsDef); }

QString domainOf(const QVariant& account)
{
    // The account object's own domain is preferred; plain account data falls back to its "server"
    // value.
    if (const auto member = core::as<accounts::MemberProtocol>(account))
        return member->domain();
    return core::accountValue(account, QStringLiteral("server")).toString();
}

QString encodeFromDictionary(const QVariant& value, const QString& addressKey)
{
    // Missing keys give empty strings, so the result is still a well-formed party with empty
    // parts.
    const QVariantMap dict = value.toMap();
    return FromToTransformer::encode(dict.value(addressKey).toString(),
                                     dict.value(QStringLiteral("displayNumber")).toString());
}

} // namespace

void FromToTransformer::registerAsTransformer()
{
    const auto shared = std::make_shared<FromToTransformer>();
    for (const QString& purpose : purposes())
        core::Transform::registerTransformer(shared, purpose);
}

void FromToTransformer::unregisterAsTransformer()
{
    for (const QString& purpose : purposes())
        core::Transform::unregisterTransformerForPurpouse(purpose);
}

QString FromToTransformer::withoutSeparators(QString text)
{
    text.remove(QChar(0x01));
    text.remove(QChar(0x02));
    text.remove(QChar(0x03));
    return text;
}

QString FromToTransformer::encode(const QString& givenAddress, const QString& displayPart)
{
    QString address = withoutSeparators(givenAddress);
    if (!address.contains(QLatin1Char('@'))) {
        // Without an account to complete it from, the address stays as it came: a typed
        // number is still worth keeping.
        const QVariant account = defaultAccount();
        const QString domain = core::isEmptyValue(account) ? QString() : domainOf(account);
        // An empty address stays empty instead of turning into a bare "@domain".
        if (!domain.isEmpty() && !address.isEmpty())
            address += QLatin1Char('@') + domain;
    }
    // A colon is taken to mean that the address needs no further form. If the transformer answers
    // nothing, the address is kept as it is.
    if (!address.contains(QLatin1Char(':')) && !address.isEmpty()) {
        const QString shortUrl = core::Transform::transform(address, messaging::kSipCoreUrlShort).toString();
        if (!shortUrl.isEmpty())
            address = withoutSeparators(shortUrl);
    }
    // The address was stripped above, also after the transformer changed it, so exactly one of
    // each separator ends up in the string.
    return kOpen + withoutSeparators(displayPart) + kMiddle + address + kClose;
}

QString FromToTransformer::sipUrlOf(const QString& party)
{
    return core::StringUtils::extractFrom(party, kMiddle, kClose);
}

QString FromToTransformer::matchKeyOf(const QString& partyOrUrl)
{
    const QString url = sipUrlOf(partyOrUrl);
    const QString shortForm = core::Transform::transform(url, messaging::kSipCoreUrlFullToshort).toString();
    // Falls back to the full address, so an address without a short form still has a key.
    return shortForm.isEmpty() ? url : shortForm;
}

namespace {

const QString kNumberCharacters = QStringLiteral("0123456789+*#");

// A user part written as a telephone number, visual separators and all (RFC 3966).
bool isNumberUser(const QString& user)
{
    // At least one ASCII digit is required, and one character outside the list rules the text out:
    // "+49 (30) 12-34" is a number, while "bob1" and "+*" are not.
    bool digit = false;
    for (const QChar c : user) {
        if (c.isDigit() && c.unicode() < 0x80)
            digit = true;
        else if (!QStringLiteral("+*#-.() ").contains(c))
            return false;
    }
    return digit;
}

// When the character is absent, indexOf gives -1 and left(-1) returns the whole text.
QString before(const QString& text, char end) { return text.left(text.indexOf(QLatin1Char(end))); }

} // namespace

// Reduces an encoded party, a name-addr, a URL or typed text to a lower-case "user@host" key, or
// to the user alone without a host. Typed "Bob;x=1" has no '@', so all of it is the user; the part
// from ';' on is cut and "bob" remains.
QString FromToTransformer::peerKeyOf(const QString& partyOrUrl)
{
    QString rest = partyOrUrl.contains(kMiddle) ? sipUrlOf(partyOrUrl) : partyOrUrl;
    // A name-addr: the address is what the angle brackets hold, whatever the display name says.
    const qsizetype open = rest.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        // With no closing bracket, everything after the opening one is taken.
        const qsizetype close = rest.indexOf(QLatin1Char('>'), open + 1);
        rest = rest.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    rest = rest.trimmed();
    // At most one scheme is removed, in any letter case, so "SIP:bob" and "bob" give the same key.
    for (const QLatin1String scheme : {QLatin1String("sips:"), QLatin1String("sip:"), QLatin1String("tel:")}) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            rest.remove(0, scheme.size());
            break;
        }
    }
    // Without a host the text is the user (a typed number or name).
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    QString user = at < 0 ? rest : rest.left(at);
    QString host = at < 0 ? QString() : rest.mid(at + 1);
    // Parameters and headers end the user of a bare number and the host; a port ends the host.
    user = before(before(user, ';'), '?').trimmed();
    host = sip::SipUrlTransformer::convertToShort(before(host, '?')).trimmed().toLower();
    // A number keeps what the number code of the address book keeps of it.
    user = isNumberUser(user) ? core::StringUtils::removeCharacters(kNumberCharacters, user) : user.toLower();
    if (host.isEmpty())
        return user;
    return user.isEmpty() ? host : user + QLatin1Char('@') + host;
}

QString FromToTransformer::ownPartyOf(const QVariant& given)
{
    // An empty value means the default account; with none, the answer is an empty string and not
    // an encoded party.
    const QVariant account = core::isEmptyValue(given) ? defaultAccount() : given;
    if (core::isEmptyValue(account)) {
        LOGE("No default account!");
        return {};
    }
    const QString user = core::accountValue(account, QStringLiteral("username")).toString();
    // The domain is joined here, so encode() finds the '@' and does not add the default account's
    // domain to another account's user.
    const QString address = core::Transform::transform(user, messaging::kSipCoreUrlShort).toString() + QLatin1Char('@')
        + domainOf(account);
    QString display = core::accountValue(account, QStringLiteral("contact")).toString();
    if (display.isEmpty())
        display = user + QLatin1Char('@') + core::accountValue(account, QStringLiteral("server")).toString();
    return encode(address, display);
}

QVariant FromToTransformer::transform(const QVariant& value, const QString& purpose)
{
    const QString text = value.toString();
    if (purpose == kFromToEncodeFrom)
        return encodeFromDictionary(value, QStringLiteral("from"));
    if (purpose == kFromToEncodeTo)
        return encodeFromDictionary(value, QStringLiteral("to"));
    if (purpose == kFromToEncodeAccount)
        return ownPartyOf(value);
    if (purpose == kFromToSipUrl)
        return sipUrlOf(text);
    if (purpose == kFromToDisplayName) {
        QString name = core::StringUtils::extractFrom(text, kOpen, kMiddle);
        // An empty display name is replaced by the user of a "sip:" address, and then by a fixed
        // text, so this purpose does not answer an empty name.
        if (name.isEmpty())
            name = core::StringUtils::extractFrom(text, kMiddle + QStringLiteral("sip:"), QStringLiteral("@"));
        return name.isEmpty() ? QStringLiteral("(Unknown)") : name;
    }
    if (purpose == kFromToUser)
        return core::StringUtils::extractFrom(text, kMiddle + QStringLiteral("sip:"), QStringLiteral("@"));
    if (purpose == kFromToServer)
        return core::StringUtils::extractFrom(text, QStringLiteral("@"), kClose);
    // An unknown purpose gives an invalid value, unlike an empty string for a part that is empty.
    return {};
}

} // namespace messaging
