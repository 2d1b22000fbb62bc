/*
 * Writes call states as the bracketed list that an SQL IN condition takes. The registered
 * transform checks a loosely typed list before using it, while sqlList takes integers whose type
 * the compiler has checked.
 */
#include "history/RecentCallsTransformer.h"

#include "core/ProgrammingError.h"
#include "core/Transform.h"

namespace history {

void RecentCallsTransformer::registerAsTransformer()
{
    core::Transform::registerTransformer(std::make_shared<RecentCallsTransformer>(), purpose);
}

void RecentCallsTransformer::unregisterAsTransformer() { core::Transform::unregisterTransformerForPurpouse(purpose); }

QVariant RecentCallsTransformer::transform(const QVariant& value, const QString& asked)
{
    if (asked != purpose)
        core::ProgrammingError::raise("Improper purpose: %@", asked);
    return arrayToString(value, QStringLiteral("(%@)"));
}

// This purpose has no form with extra data, so the call raises whatever was asked.
QVariant RecentCallsTransformer::transform(const QVariant&, const QString& asked, const QVariant&)
{
    core::ProgrammingError::raise("Improper purpose: %@", asked);
}

QString RecentCallsTransformer::arrayToString(const QVariant& list, const QString& mask)
{
    if (list.typeId() != QMetaType::QVariantList)
        core::ProgrammingError::raise("Improper data");
    QStringList numbers;
    for (const QVariant& state : list.toList()) {
        bool ok = false;
        const qint64 number = state.toLongLong(&ok);
        // toLongLong also converts text such as "12", so strings are refused by their type.
        if (!ok || state.typeId() == QMetaType::QString)
            core::ProgrammingError::raise("Improper data");
        numbers << QString::number(number);
    }
    QString out = mask;
    // With the mask "(%@)", the states 1 and 258 become "(1,258)", and an empty list becomes "()".
    return out.replace(QStringLiteral("%@"), numbers.join(QLatin1Char(',')));
}

QString RecentCallsTransformer::sqlList(const QList<qint32>& states)
{
    QStringList numbers;
    for (const qint32 state : states)
        numbers << QString::number(state);
    return QLatin1Char('(') + numbers.join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace history
