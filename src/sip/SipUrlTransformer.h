#pragma once
// Numbers, user names, address texts and accounts into SIP addresses of a given form, and
// addresses cut down to their user, user and host, or display name, by purpose
// ("sipCore.url.full", "sipCore.url.short.nodp", ...). Numbers pass the dialing plan
// ("dialPlan.number.transform") unless the purpose ends in ".nodp". Without settings in the data
// the default account's settings of the running engine complete the address.
#include "core/Transformer.h"

#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace sip {

class SipUrlTransformer : public core::Transformer {
public:
    static const QStringList purposes;

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    // A string, or nothing when the source cannot become an address (logged).
    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    // The source's own text: a string (outer angle brackets taken off), an account record
    // ("user@domain"), a SipAccount or a settings dictionary ("username@server[:port]").
    static std::optional<QString> extractRawUri(const QVariant& source);
    // "sip:" + the text, completed with the account's host and port.
    static std::optional<QString> shortUrl(const QVariant& source, const QVariant& data, bool useDialPlan);
    // The short address with the account's transport, in angle brackets.
    static std::optional<QString> fullUrl(const QVariant& source, const QVariant& data, bool useDialPlan);
    // The full address followed by ";lr" and ";hide" as the account asks.
    static std::optional<QString> fullUrl2(const QVariant& source, const QVariant& data, bool useDialPlan);
    // The full address after the account's "contact" as quoted display name.
    static std::optional<QString> fullUrl3(const QVariant& source, const QVariant& data, bool useDialPlan);

    static QString removeDisplayName(const QString& text);
    // "user@host" of an address text.
    static QString convertToShort(const QString& text);
    static QString convertToUser(const QString& text);
    static QString convertToDisplayName(const QString& text);
};

} // namespace sip
