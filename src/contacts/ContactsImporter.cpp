/*
 * Sits between foreign contact handlers and the screens that show their lists. Entries offered to
 * the screens carry ids that name the handler, and fetches and exports find their way back through
 * resolve(). Fetched groups arrive in incomingGroups(), are sorted and packed into a container and
 * go to the delegates; the container comes back later through importContainer(), which injects its
 * accepted items, or denyContainer(), which only logs.
 */
#include "contacts/ContactsImporter.h"

#include "contacts/ContactsImporterDelegate.h"
#include "contacts/ContactsV2InjectorImpl.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <algorithm>

namespace contacts {

namespace {

using Item = ContactsV2IOContainer::Item;

const QStringList knownSchemes{QStringLiteral("sip:"), QStringLiteral("gsm:"), QStringLiteral("vn:")};

// Gives a bare address the "sip:" scheme and leaves the known schemes alone: "100" becomes
// "sip:100", while "gsm:100" stays as it is. The comparison is case-sensitive and looks only at
// the start of the text.
QString importedUri(const QString& uri)
{
    const bool known = uri.contains(QLatin1Char(':'))
        && std::any_of(knownSchemes.begin(), knownSchemes.end(), [&](const QString& s) { return uri.startsWith(s); });
    return known ? uri : core::format(QStringLiteral("%@:%@"), QStringLiteral("sip"), uri);
}

// Checks the shape of one fetched group: a list whose elements each convert to exactly two
// strings, the address first and the name second. The rest of the importer reads items by these
// positions, so any other shape raises an error here.
QList<Item> itemsOf(const QVariant& group)
{
    if (group.typeId() != QMetaType::QVariantList)
        core::ProgrammingError::raise(QStringLiteral("Ups... somebody changed type :("));
    QList<Item> items;
    for (const QVariant& value : group.toList()) {
        const QStringList item = value.toStringList();
        if (item.size() != 2)
            core::ProgrammingError::raise(QStringLiteral("Ups... somebody changed type :("));
        items.append(item);
    }
    return items;
}

} // namespace

ContactsImporter::ContactsImporter() = default;
ContactsImporter::~ContactsImporter() = default;

void ContactsImporter::registerSourceHandler(const std::shared_ptr<ContactV2ForeignIO>& handler)
{
    // Handlers are appended once and not removed, so a position already written into an entry's id
    // keeps pointing at the same handler.
    if (!handler || std::find(handlers.begin(), handlers.end(), handler) != handlers.end())
        return;
    handlers.push_back(handler);
    handler->setDelegate(this);
    LOGV("Registering foreign contact I/O handler:%@", core::typeNameOf(typeid(*handler)));
}

void ContactsImporter::addDelegate(const std::shared_ptr<ContactsImporterDelegate>& delegate)
{
    if (delegate)
        delegates.add(delegate);
}

void ContactsImporter::removeDelegate(const std::shared_ptr<ContactsImporterDelegate>& delegate)
{
    delegates.remove(delegate);
}

// Runs one of the two listing methods on each handler and puts the handler's position in front of
// the id, which is element 1 of an entry. Id "a/b" from the handler at position 1 becomes "1/a/b".
QList<QVariantList> ContactsImporter::rewritten(void (ContactV2ForeignIO::*list)(QList<QVariantList>&))
{
    QList<QVariantList> all;
    for (size_t n = 0; n < handlers.size(); ++n) {
        QList<QVariantList> entries;
        (handlers[n].get()->*list)(entries);
        for (QVariantList& entry : entries) {
            // An entry without an id is padded so that element 1 exists; its id then becomes just
            // the position and a slash, such as "0/".
            while (entry.size() < 2)
                entry.append(QString());
            entry[1] = core::format(QStringLiteral("%d/%@"), int(n), entry[1]);
            all.append(entry);
        }
    }
    return all;
}

QList<QVariantList> ContactsImporter::listAvailSources() { return rewritten(&ContactV2ForeignIO::sourcesList); }

QList<QVariantList> ContactsImporter::listAvailDestinations()
{
    return rewritten(&ContactV2ForeignIO::destinationsList);
}

// Undoes the numbering of rewritten(). Only the first slash separates, so "1/a/b" gives the
// handler at position 1 and its own id "a/b", slashes included. A missing slash, a position that
// is no number or one outside the list raises an error.
std::pair<ContactV2ForeignIO*, QString> ContactsImporter::resolve(const QVariantList& entry) const
{
    const QString id = entry.value(1).toString();
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0)
        core::ProgrammingError::raise(QStringLiteral("wrong format"));
    bool ok = false;
    const int position = id.left(slash).toInt(&ok);
    if (!ok || position < 0 || size_t(position) >= handlers.size())
        core::ProgrammingError::raise(QStringLiteral("wrong format: no handler %@"), id.left(slash));
    return {handlers[size_t(position)].get(), id.mid(slash + 1)};
}

void ContactsImporter::fetchFromSource(const QVariantList& entry)
{
    const auto [handler, id] = resolve(entry);
    handler->fetch(id);
}

void ContactsImporter::exportContainer(const ContactsV2IOContainer& container, const QVariantList& entry)
{
    const auto [handler, id] = resolve(entry);
    // Element 2 of the entry picks the shape sent: true gives a map from group name to accepted
    // items, leaving out groups with none; false or absent gives one flat list.
    const bool grouped = entry.value(2).toBool();
    QVariantMap groups;
    QVariantList flat;
    const auto& names = container.groupsNames();
    const auto& items = container.groupsItems();
    const auto& flags = container.accepted();
    for (qsizetype g = 0; g < items.size(); ++g) {
        QVariantList accepted;
        // flags[g][i] counts on accepted() having the same shape as groupsItems(), which is how
        // incomingGroups() builds it.
        for (qsizetype i = 0; i < items[g].size(); ++i)
            if (flags[g][i])
                accepted.append(QVariant(items[g][i]));
        if (!grouped)
            flat += accepted;
        else if (!accepted.isEmpty())
            groups.insert(names.value(g), accepted);
    }
    handler->send(grouped ? QVariant(groups) : QVariant(flat), id);
}

void ContactsImporter::importContainer(const ContactsV2IOContainer& container)
{
    // Asked through the registry: tests put a recording injector here.
    const auto injector = core::Askable::require(contacts::kCtxCoreInjector);
    if (!injector)
        core::ProgrammingError::raise(QStringLiteral("ctxCore.injector is no contacts injector"));
    // The injections belong between beginBatch() and comitBatch(). Group names are not passed on,
    // and items not accepted are skipped.
    injector->beginBatch();
    container.enumerateUsingBlock([&](const QString&, const Item& item, bool accepted) {
        if (accepted)
            injector->simpleInject(importedUri(item.value(0)), item.value(1), {});
    });
    injector->comitBatch();
    LOGI("Imported container with fetched contacts, for account uid: %d, dropHash:%x", container.accountUID(),
         container.dropHash());
}

void ContactsImporter::denyContainer(const ContactsV2IOContainer& container)
{
    LOGI("Droped container with fetched contacts, for account uid: %d, dropHash:%x", container.accountUID(),
         container.dropHash());
}

void ContactsImporter::incomingGroups(const QVariantMap& groups, qint64 accountUid, quint64 dropHash)
{
    QStringList names;
    QList<QList<Item>> items;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        QList<Item> list = itemsOf(it.value());
        // Orders the items by name; the stable sort keeps items of equal name in the order they
        // were fetched.
        std::stable_sort(list.begin(), list.end(),
                         [](const Item& a, const Item& b) { return a.value(1) < b.value(1); });
        // The map already iterates in key order, so the place found is the end. Names and items
        // must be inserted at the same index, since names[g] titles items[g].
        const auto place = std::lower_bound(names.begin(), names.end(), it.key());
        const qsizetype at = place - names.begin();
        names.insert(at, it.key());
        items.insert(at, list);
    }
    // Each item starts as accepted, so a container that nobody changes is imported whole.
    QList<QList<bool>> accepted;
    for (const QList<Item>& list : items)
        accepted.append(QList<bool>(list.size(), true));
    // The delegates all receive the same container object, so a change made through one is seen by
    // the others.
    const auto container = std::make_shared<ContactsV2IOContainer>(accountUid, dropHash, names, items, accepted);
    for (const auto& delegate : delegates.snapshot())
        delegate->onIncommingContacts(container);
}

void ContactsImporter::onSendFinished(bool ok, qint64 accountUid)
{
    for (const auto& delegate : delegates.snapshot())
        delegate->onSendFinished(ok, accountUid);
}

} // namespace contacts
