/*
 * Finds the contact item for a number or address by trying looser forms of it step by step. The
 * purpose sets how far the search goes: a later step runs only when the earlier ones found
 * nothing. One object is registered for all the purposes and asks its source for the finder on
 * each lookup, so the finder may be created or replaced later.
 */
#include "contacts/ContactTransformer.h"

#include "calling/Keys.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "core/Transform.h"

namespace contacts {

const QStringList ContactTransformer::purposes{exact, sipUri, inexact, careless, raw};

ContactTransformer::ContactTransformer(FinderSource finder)
    : finderSource(std::move(finder))
{
}

void ContactTransformer::registerAsTransformer(FinderSource finder)
{
    const auto shared = std::make_shared<ContactTransformer>(std::move(finder));
    for (const QString& purpose : purposes)
        core::Transform::registerTransformer(shared, purpose);
}

void ContactTransformer::unregisterAsTransformer()
{
    for (const QString& purpose : purposes)
        core::Transform::unregisterTransformerForPurpouse(purpose);
}

QString ContactTransformer::userAndDomain(const QString& address)
{
    const QVariant converted = core::Transform::transform(address, calling::kSipCoreUrlUserDomain);
    if (converted.typeId() == QMetaType::QString && !converted.toString().isEmpty())
        return converted.toString();
    // Without the SIP engine: display name, brackets, scheme, port and parameters taken off.
    QString rest = address.trimmed();
    const qsizetype open = rest.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        rest = rest.mid(open + 1);
        rest = rest.left(rest.indexOf(QLatin1Char('>')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('>')));
    }
    if (rest.startsWith(QLatin1String("sip:")) || rest.startsWith(QLatin1String("sips:")))
        rest = rest.mid(rest.indexOf(QLatin1Char(':')) + 1);
    for (const QChar stop : {QLatin1Char(';'), QLatin1Char('?'), QLatin1Char('>')})
        if (rest.contains(stop))
            rest = rest.left(rest.indexOf(stop));
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    // Searching from the "@" leaves a colon in the user part alone. An address with a "[" keeps
    // its port, because the colons inside a bracketed host would be taken for the port's.
    const qsizetype port = rest.indexOf(QLatin1Char(':'), at < 0 ? 0 : at);
    if (port >= 0 && !rest.contains(QLatin1Char('[')))
        rest = rest.left(port);
    return rest;
}

QVariant ContactTransformer::transform(const QVariant& value, const QString& purpose)
{
    return transform(value, purpose, QVariant());
}

QVariant ContactTransformer::transform(const QVariant& value, const QString& purpose, const QVariant&)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString();
    // Needs no finder, so it is answered before one is looked up.
    if (purpose == raw)
        return ContactV2ByCallItemFinder::rawForm(text);
    const auto finder = finderSource ? finderSource() : nullptr;
    if (!finder || text.isEmpty())
        return {};
    auto found = finder->find(text);
    if (found || purpose == exact)
        return core::ref(found);
    found = finder->find(userAndDomain(text));
    if (found || purpose == sipUri)
        return core::ref(found);
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return core::ref(finder->find(ContactV2ByCallItemFinder::rawForm(at < 0 ? text : text.left(at))));
}

} // namespace contacts
