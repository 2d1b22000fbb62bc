/*
 * Builds SIP addresses from history records and the default account, and reads logins and display
 * names back out of addresses. The encoding and parsing are done by conversions that
 * core::Transform finds by purpose name; the code here prepares their input, quoting names and
 * stripping control characters, and takes the results as text.
 */
#include "app/OfflineHistoryTolvHelper.h"

#include "accounts/Keys.h"
#include "app/ModelFields.h"
#include "app/NeighbourServices.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/Transform.h"
#include "messaging/Keys.h"
#include "messaging/ui/Keys.h"

namespace app {

namespace {

// A SIP quoted string: the name comes from the server, so a quote, backslash or line break in it
// must not end the string or start a header of its own. Line breaks cannot be escaped there.
QString quoted(const QString& text)
{
    // No name gives no text at all, rather than an empty pair of quotes.
    if (text.isEmpty())
        return QString();
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('"');
    for (const QChar c : text) {
        // Each character is replaced on its own, so a CR LF pair becomes two spaces.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            escaped += QLatin1Char(' ');
            continue;
        }
        // The backslash goes in front of the character it escapes: the name Al "Bo" comes out as
        // "Al \"Bo\"".
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped + QLatin1Char('"');
}

QString through(const QString& value, const char* purpose)
{
    return core::Transform::transform(value, QLatin1String(purpose)).toString();
}

// The short form of an address in angle brackets, then the part the purpose asks for.
QString shortFormThen(const QString& address, const char* purpose)
{
    // The short form has to come first, since the brackets go around its result and the second
    // conversion reads the bracketed text.
    const QString shortForm = through(address, "sipCore.url.full.toshort");
    return through(core::format(QStringLiteral("<%@>"), shortForm), purpose);
}

} // namespace

OfflineHistoryTolvHelper::OfflineHistoryTolvHelper()
    : accountsManager(core::Askable::requireObject(accounts::kAccountsMgrInstance))
    , messageManager(core::Askable::require<ConversationListing>(messaging::kMessageCenterMgr))
{
}

QString OfflineHistoryTolvHelper::sipUriForDict(const QVariantMap& record)
{
    const QVariantMap to{{QStringLiteral("to"), record.value(QStringLiteral("rs"))},
                         {QStringLiteral("displayNumber"), quoted(record.value(QStringLiteral("dn")).toString())}};
    // Stripped after encoding, so control characters are removed from the whole address, whichever
    // field brought them in.
    return removeInvalidCharacters(core::Transform::transform(to, messaging::kMessageCenterFromToEncodeTo).toString());
}

QString OfflineHistoryTolvHelper::localSipUri()
{
    // Asked for on each call rather than kept, so the address follows the default account
    // registered at that moment.
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    const QVariantMap from{
        {QStringLiteral("from"), core::accountValue(account, QStringLiteral("username"))},
        {QStringLiteral("displayNumber"), quoted(core::accountValue(account, QStringLiteral("contact")).toString())}};
    return core::Transform::transform(from, messaging::kMessageCenterFromToEncodeFrom).toString();
}

QVariantList OfflineHistoryTolvHelper::getDisplayNamesFromConversationThreads()
{
    QVariantList result;
    if (!messageManager)
        return result;
    for (const QVariant& conversation : messageManager->conversations()) {
        const QString address = fieldOf(conversation, "encodedFromTo").toString();
        const QString displayName = through(address, "sipCore.url.displayName");
        // One entry per conversation, in listing order and without merging duplicates: the inner
        // map leads from the display name to the full address, and the login is taken from the
        // short form.
        result << QVariantMap{{QStringLiteral("dictionary"), QVariantMap{{displayName, address}}},
                              {QStringLiteral("login"), shortFormThen(address, "sipCore.url.user")}};
    }
    return result;
}

QString OfflineHistoryTolvHelper::sipUriToLogin(const QString& address) const
{
    return shortFormThen(removeInvalidCharacters(address), "sipCore.url.user");
}

QString OfflineHistoryTolvHelper::sipUriToDisplayName(const QString& address) const
{
    return shortFormThen(removeInvalidCharacters(address), "sipCore.url.displayName");
}

bool OfflineHistoryTolvHelper::displayNameEqualButLoginNotFrom(const QString& from, const QString& to) const
{
    // True for two different users who share a name: with "Ann" on both sides, logins 101 and 102
    // give true, while 101 on both gives false.
    return sipUriToDisplayName(from) == sipUriToDisplayName(to) && sipUriToLogin(from) != sipUriToLogin(to);
}

QString OfflineHistoryTolvHelper::removeInvalidCharacters(QString text)
{
    // Only the codes 1 to 3 are removed, wherever they stand; other control characters stay. The
    // text is taken by value, so the caller's string is unchanged.
    text.remove(QChar(0x01));
    text.remove(QChar(0x02));
    text.remove(QChar(0x03));
    return text;
}

} // namespace app
