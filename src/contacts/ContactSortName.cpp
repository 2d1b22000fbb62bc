/*
 * Derives the texts a contact list sorts by and shows, each through a chain of fallbacks. A
 * transformer is asked first for the shown name and the raw call item, and local rules take over
 * when it gives no usable text.
 */
#include "contacts/ContactSortName.h"

#include "calling/Keys.h"
#include "contacts/ContactV2.h"
#include "core/Transform.h"

namespace contacts {

// Last name "Smith" and first name "Ann" give "Smith Ann"; the company counts only when both names
// are empty.
QString sortName(const ContactV2Subaccount& item)
{
    const QString last = item.lastName();
    if (!last.isEmpty())
        return last + QLatin1Char(' ') + item.firstName();
    const QString first = item.firstName();
    if (!first.isEmpty())
        return first;
    return item.company();
}

QString sortNameFirstLetter(const ContactV2Subaccount& item) { return firstLetterOf(sortName(item)); }

QString firstLetterOf(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // A letter outside the basic plane is two code units.
    return name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
}

QString shownName(const ContactV2Subaccount& item)
{
    if (core::Transform::hasTransformer(calling::kCommonDisplayName)) {
        // Only a whole contact goes to the transformer; a plain item falls through to its own
        // display name.
        const auto* contact = qobject_cast<const ContactV2*>(&item);
        if (contact) {
            const QVariant named
                = core::Transform::transform(core::ref(std::const_pointer_cast<ContactV2>(contact->shared_from_this())),
                                             calling::kCommonDisplayName);
            if (named.canConvert<QString>() && !named.toString().isEmpty())
                return named.toString();
        }
    }
    return item.displayName();
}

QString rawCallItem(const QString& item)
{
    const QVariant raw = core::Transform::transform(item, calling::kContactCoreCallItemRaw);
    if (raw.typeId() == QMetaType::QString)
        return raw.toString();
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    const qsizetype at = item.indexOf(QLatin1Char('@'));
    if (colon >= 0 && (at < 0 || colon < at))
        return item.mid(colon + 1);
    return item;
}

} // namespace contacts
