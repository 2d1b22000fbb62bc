/*
 * Turns the people of the platform's address book into contacts and writes edited contacts back.
 * Loading reads everyone, at once for a small book or page by page on a one-thread queue for a
 * large one, and notes each person's modification time; after a change a recheck compares those
 * times and reports the differences to the observer. The loading flag lets one load or recheck run
 * at a time, and recheck remembers a change that came meanwhile. One lock guards these flags, the
 * times and the key lists. Observers are called after it is released.
 */
#include "contacts/CV2AddressBookManager.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "platform/AddressBook.h"

#include <QThread>

namespace contacts {

namespace {

const QString mobileLabel = QStringLiteral("_$!<Mobile>!$_");
const QString otherLabel = QStringLiteral("_$!<Other>!$_");
const QString homeLabel = QStringLiteral("_$!<Home>!$_");
const QString homePageLabel = QStringLiteral("_$!<HomePage>!$_");

// "+1 (23) 4-5" becomes "+12345". A leading plus is kept, so a number with its country code
// differs from the same number without it.
QString digitsOf(const QString& number)
{
    QString out;
    for (const QChar c : number)
        if (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('*') || c == QLatin1Char('#'))
            out += c;
    return out;
}

QUrl itemUid(int recordId, const QString& kind, int identifier)
{
    return QUrl(QStringLiteral("ab://%1/%2/%3").arg(recordId).arg(kind).arg(identifier));
}

QUrl contactUid(int recordId) { return QUrl(QStringLiteral("ab://%1").arg(recordId)); }

// The returned identifier goes into the item's uid, which is how the item finds this entry again.
int addEntry(QList<platform::AddressBookEntry>& list, const platform::AddressBookPerson& person, const QString& value,
             const QString& label, const QString& service = {})
{
    platform::AddressBookEntry entry;
    entry.identifier = person.nextIdentifier();
    entry.label = label;
    entry.value = value;
    entry.service = service;
    list.append(entry);
    return entry.identifier;
}

// The comparison is exact, case included. A value already in the list keeps its entry and label.
void addStringIfMissing(QList<platform::AddressBookEntry>& list, const platform::AddressBookPerson& person,
                        const QString& value, const QString& label)
{
    if (std::none_of(list.cbegin(), list.cend(), [&](const auto& e) { return e.value == value; }))
        addEntry(list, person, value, label);
}

} // namespace

// The included keys are fields that have a place in the address book itself; storeOrUpdate leaves
// them out of the extra information.
CV2AddressBookManager::CV2AddressBookManager(std::shared_ptr<platform::AddressBook> addressBook)
    : book(std::move(addressBook))
    , includedKeys{keys::firstName, keys::lastName, keys::email, keys::callItem, keys::www, keys::company}
{
    // One thread keeps page loading and rechecks from ever running side by side.
    recheckQueue.setMaxThreadCount(1);
    recheckQueue.setThreadPriority(QThread::LowPriority);
}

// The order matters: first no new change can queue a recheck, then a page loader asleep in
// waitForNextPage is woken to give up, and only then is the queue waited for. Without the wake-up
// the wait would last at least until the current page gap ends.
CV2AddressBookManager::~CV2AddressBookManager()
{
    if (book && callbackRegistered)
        book->setChangeCallback({});
    {
        QMutexLocker guard(&stopLock);
        stopping = true;
        stopWake.wakeAll();
    }
    recheckQueue.waitForDone();
}

// "im/Abc" is kept whole in autoimport and as "abc" under "im" in splitAutoservices. The lower
// case is needed because entries are compared by their lower-cased service. A wrong entry raises
// an error, but those before it in the list are already added.
void CV2AddressBookManager::addToAutoimport(const QStringList& entries)
{
    QMutexLocker guard(&lock);
    for (const QString& entry : entries) {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        if (slash < 0)
            core::ProgrammingError::raise("wrong autoservice format!");
        const QString prefix = entry.left(slash);
        if (prefix != QLatin1String("im") && prefix != QLatin1String("sn"))
            core::ProgrammingError::raise("No service description");
        autoimport.insert(entry);
        splitAutoservices[prefix].insert(entry.mid(slash + 1).toLower());
    }
}

QSet<QString> CV2AddressBookManager::autoimportServices() const
{
    QMutexLocker guard(&lock);
    return autoimport;
}

// Gives -1 for another scheme, a missing id or one beyond the range of int. A negative id in the
// uid comes through unchanged, so callers test for less than zero.
int CV2AddressBookManager::recordId(const QUrl& uid)
{
    if (uid.scheme() != scheme)
        return -1;
    const auto id = idOfUid(uid);
    return id && *id >= std::numeric_limits<int>::min() && *id <= std::numeric_limits<int>::max() ? int(*id) : -1;
}

// Expects the stored form of a label. One that is not in the table, such as a label typed by the
// user, gives an empty string.
QString CV2AddressBookManager::displayPropertyName(const QString& label)
{
    static const QHash<QString, QString> names{
        {"_$!<Anniversary>!$_", "anniversary"},
        {"_$!<Assistant>!$_", "assistant"},
        {"_$!<AssistantPhone>!$_", "assistant"},
        {"_$!<Brother>!$_", "brother"},
        {"_$!<Car>!$_", "car"},
        {"_$!<Child>!$_", "child"},
        {"_$!<CompanyMain>!$_", "company main"},
        {"_$!<Father>!$_", "father"},
        {"_$!<Friend>!$_", "friend"},
        {"_$!<Home>!$_", "home"},
        {"_$!<HomeFAX>!$_", "home fax"},
        {"_$!<HomePage>!$_", "home page"},
        {"_$!<Main>!$_", "main"},
        {"_$!<Manager>!$_", "manager"},
        {"_$!<Mobile>!$_", "mobile"},
        {"_$!<Mother>!$_", "mother"},
        {"_$!<Other>!$_", "other"},
        {"_$!<Pager>!$_", "pager"},
        {"_$!<Parent>!$_", "parent"},
        {"_$!<Partner>!$_", "partner"},
        {"_$!<Radio>!$_", "radio"},
        {"_$!<Sister>!$_", "sister"},
        {"_$!<Spouse>!$_", "spouse"},
        {"_$!<Work>!$_", "work"},
        {"_$!<WorkFAX>!$_", "work fax"},
    };
    return names.value(label, QString(""));
}

// Punctuation and blanks do not count: "555-01" equals "55501".
bool CV2AddressBookManager::isPhoneNoEqual(const QString& a, const QString& b) { return digitsOf(a) == digitsOf(b); }

// The pointer leads into the given person and is good only as long as that person. Callers in this
// class pass "im" or "sn" and so use the result without a null test.
QList<platform::AddressBookEntry>* CV2AddressBookManager::propertyOf(platform::AddressBookPerson& person,
                                                                     const QString& prefix) const
{
    if (prefix == QLatin1String("im"))
        return &person.instantMessages;
    if (prefix == QLatin1String("sn"))
        return &person.socialProfiles;
    return nullptr;
}

// Builds a contact with one item for each phone and each entry of an autoimported service. It
// returns null when there is no such item, so a person with nothing but an email address does not
// become a contact. Several callers already hold the lock, so it has to stay a recursive one.
ContactRef CV2AddressBookManager::copyContactFromAB(const platform::AddressBookPerson& person) const
{
    QMutexLocker guard(&lock);
    const int rid = person.recordId;
    QList<SubaccountRef> items;
    const auto newItem = [&](const QString& callItem, const QUrl& uid) {
        auto item = std::make_shared<ContactV2Subaccount>();
        item->setCallItem(callItem);
        item->setUid(uid);
        if (auto extra = fulfiller()) {
            QVariantMap data = item->data();
            // The extra information is found by uid and merged into a copy of the data, so the
            // copy must be set back on the item.
            extra->loadExtraInfoInto(data, uid, marker);
            item->setData(data);
        }
        items.append(item);
    };
    for (const platform::AddressBookEntry& phone : person.phones)
        newItem(QStringLiteral("gsm:") + phone.value, itemUid(rid, QStringLiteral("gsm"), phone.identifier));
    if (!autoimport.isEmpty()) {
        // The cast only satisfies propertyOf, which wants a changeable person; the entries are
        // just read here.
        auto& self = const_cast<platform::AddressBookPerson&>(person);
        for (const QString& prefix : {QStringLiteral("im"), QStringLiteral("sn")}) {
            const QSet<QString> services = splitAutoservices.value(prefix);
            if (services.isEmpty())
                continue;
            for (const platform::AddressBookEntry& entry : *propertyOf(self, prefix)) {
                const QString service = entry.service.toLower();
                if (!services.contains(service) || entry.value.isEmpty())
                    continue;
                newItem(service + QLatin1Char(':') + entry.value, itemUid(rid, service, entry.identifier));
            }
        }
    }
    if (items.isEmpty())
        return nullptr;
    auto contact = ContactV2::create();
    contact->setUid(contactUid(rid));
    contact->setSourceKeys({contactUid(rid)});
    if (!person.firstName.isEmpty())
        contact->setFirstName(person.firstName);
    if (!person.lastName.isEmpty())
        contact->setLastName(person.lastName);
    if (!person.organization.isEmpty())
        contact->setCompany(person.organization);
    contact->addSubaccounts(items);
    if (auto extra = fulfiller()) {
        QVariantMap data = contact->data();
        extra->loadExtraInfoInto(data, contact->uid(), marker);
        contact->setData(data);
    }
    // Hands each value to the first item that has none for the key yet. With two items and three
    // web addresses, the first two go to one item each and the third is left out. An item whose
    // extra information already holds the key is passed over.
    const auto spread = [&](const QList<platform::AddressBookEntry>& values, const QString& key) {
        for (const platform::AddressBookEntry& entry : values)
            for (const SubaccountRef& item : items)
                if (!item->data().contains(key)) {
                    item->setValue(key, entry.value);
                    break;
                }
    };
    spread(person.urls, keys::www);
    spread(person.emails, keys::email);
    // The person's own id may be among the linked ones; a contact must not link to itself.
    for (int linked : person.linked)
        if (linked != rid)
            contact->addContactLink(contactUid(linked));
    return contact;
}

// The phone is matched by the item's uid, not its number. The label is set in its stored form,
// which displayPropertyName can turn into words.
void CV2AddressBookManager::addMobileLabelsInfo(const ContactRef& contact) const
{
    const auto person = book ? book->person(recordId(contact->uid())) : std::nullopt;
    if (!person)
        return;
    for (const SubaccountRef& item : contact->subAccounts())
        for (const platform::AddressBookEntry& phone : person->phones)
            if (item->uid() == itemUid(person->recordId, QStringLiteral("gsm"), phone.identifier)) {
                item->setValue(mobileLabelKey, phone.label);
                break;
            }
}

// With addRule the three address keys join the included keys, so later calls of storeOrUpdate no
// longer put them into the extra information. The rule is added even if the person has no address.
void CV2AddressBookManager::loadAddressData(const ContactRef& contact, bool addRule)
{
    QMutexLocker guard(&lock);
    if (addRule && !includedKeys.contains(cityKey))
        includedKeys << cityKey << streetKey << countryKey;
    const auto person = book ? book->person(recordId(contact->uid())) : std::nullopt;
    if (!person || person->addresses.isEmpty())
        return;
    const platform::AddressBookAddress& first = person->addresses.first();
    // The manager's lock is taken before the contact's own, here and in saveAddressData. Taking
    // them the other way round elsewhere could deadlock.
    QMutexLocker held(contact->ownLock());
    for (const auto& [key, value] :
         {std::pair{cityKey, first.city}, std::pair{streetKey, first.street}, std::pair{countryKey, first.country}})
        if (!value.isEmpty())
            contact->setValue(key, value);
}

// Writes to the first address and leaves further ones alone. A key missing from the contact keeps
// the stored field, while a key with an empty value clears it. True also covers the case of
// nothing to write.
bool CV2AddressBookManager::saveAddressData(const ContactRef& contact)
{
    QMutexLocker guard(&lock);
    auto person = book ? book->person(recordId(contact->uid())) : std::nullopt;
    if (!person) {
        LOGE("AB: no person for %@: its address is not written", contact->uid().toString());
        return false;
    }
    {
        QMutexLocker held(contact->ownLock());
        const QVariantMap data = contact->data();
        if (person->addresses.isEmpty()) {
            // A person without an address is not given an empty one when the contact has no
            // address field either.
            if (!data.contains(cityKey) && !data.contains(streetKey) && !data.contains(countryKey))
                return true;
            platform::AddressBookAddress fresh;
            fresh.identifier = person->nextIdentifier();
            person->addresses.append(fresh);
        }
        platform::AddressBookAddress& first = person->addresses.first();
        for (const auto& [key, field] : {std::pair{cityKey, &first.city}, std::pair{streetKey, &first.street},
                                         std::pair{countryKey, &first.country}})
            if (data.contains(key))
                *field = data.value(key).toString();
    }
    QString error;
    if (!book->save(*person, &error)) {
        LOGE("AB: the address of %@ was not written: %@", contact->uid().toString(), error);
        return false;
    }
    // Noting the time of this write lets recheckWork pass over the person while the time is
    // unchanged, so the write is not reported as a change from outside.
    abRefToTimestamp.insert(person->recordId, person->modified);
    return true;
}

// Changes the contact in memory only; the person keeps its address.
void CV2AddressBookManager::clearAddressData(const ContactRef& contact) const
{
    QMutexLocker held(contact->ownLock());
    for (const QString& key : {cityKey, streetKey, countryKey})
        contact->setValue(key, QVariant());
}

QStringList CV2AddressBookManager::addressBookKeys() const
{
    QMutexLocker guard(&lock);
    return includedKeys;
}

void CV2AddressBookManager::loadAll()
{
    LOGI("CV2AddressBookManager load all");
    if (!book)
        return;
    QList<ContactRef> loaded;
    {
        QMutexLocker guard(&lock);
        // loadAll may be called again, but the callback is set once. It is set before the reading
        // starts, so a change made during the load is not missed.
        if (!callbackRegistered) {
            book->setChangeCallback([this] { externalChangeCallback(); });
            callbackRegistered = true;
        }
        // Makes a change that arrives now wait as a pending recheck. On the early return below it
        // stays set until importThenLoad or the last page clears it.
        loading = true;
        // A large address book is not even listed here, on the boot's thread: the queue lists it
        // (taking in what was dropped into the folder) and reads it page by page. A file dropped
        // into a small one is taken in before the ids are known, which for a large file takes
        // long: that too goes to the queue, and its people arrive page by page. Started from the
        // caller's event loop: at boot that runs once the start of the program is over, so the
        // pages never compete with it.
        if (book->holdsMoreThan(pagedAbove) || book->pendingImportBytes() > kLargeImportBytes) {
            QMetaObject::invokeMethod(
                this, [this] { recheckQueue.start([this] { importThenLoad(); }); }, Qt::QueuedConnection);
            return;
        }
        const QList<int> ids = book->recordIds();
        if (fulfiller())
            fulfiller()->setMode(1);
        for (const platform::AddressBookPerson& person : book->people(ids)) {
            // The time is noted even for a person who yields no contact; otherwise every recheck
            // would treat that person as new.
            abRefToTimestamp.insert(person.recordId, person.modified);
            if (auto contact = copyContactFromAB(person))
                loaded.append(contact);
        }
        if (fulfiller())
            fulfiller()->setMode(0);
        loading = false;
    }
    if (observer())
        observer()->onAddContacts(loaded, this);
    // Catches up on changes that were put off while loading was set.
    runPendingRecheck();
}

// Runs on the recheck queue with loading already set by loadAll.
void CV2AddressBookManager::importThenLoad()
{
    // The taking in holds the address book's own lock only, so the contacts store stays free.
    const QList<int> ids = book->recordIds();
    {
        QMutexLocker guard(&lock);
        if (ids.size() < 4000 && fulfiller())
            fulfiller()->setMode(1);
        // Without ids loadPages would have no last page to reset the mode and the loading flag, so
        // both are done here.
        if (ids.isEmpty()) {
            if (fulfiller())
                fulfiller()->setMode(0);
            loading = false;
        }
    }
    if (ids.isEmpty())
        runPendingRecheck();
    else
        loadPages(ids);
}

// Sleeps for one page gap, or less if the destructor wakes it. The result depends on the flag and
// not on how the sleep ended, so a stop set before the call is seen too.
bool CV2AddressBookManager::waitForNextPage()
{
    QMutexLocker guard(&stopLock);
    if (!stopping)
        stopWake.wait(&stopLock, QDeadlineTimer(pageGap));
    return !stopping;
}

void CV2AddressBookManager::loadPages(const QList<int>& ids)
{
    for (qsizetype start = 0; start < ids.size(); start += pageSize) {
        // The first page waits too: the start of the program goes on without sharing the
        // contacts store's lock or the processor with it.
        if (!waitForNextPage())
            return;
        LOGI("CV2AddressBookManager load all from index:%d to %d", int(start), int(start + pageSize));
        // If pageSize were 100, 250 ids would give pages starting at 0, 100 and 200; the third
        // ends at 250 and is the last.
        const qsizetype end = std::min<qsizetype>(start + pageSize, ids.size());
        const bool last = end == ids.size();
        QList<ContactRef> page;
        {
            // The lock is taken afresh for each page, so other callers get their turn in the gaps.
            QMutexLocker guard(&lock);
            for (const platform::AddressBookPerson& person : book->people(ids.mid(start, end - start))) {
                if (stopping)
                    return;
                abRefToTimestamp.insert(person.recordId, person.modified);
                if (auto contact = copyContactFromAB(person))
                    page.append(contact);
            }
            // Cleared under the same lock as the last page's times, so a change arriving after it
            // starts a recheck that compares against a complete table.
            if (last) {
                if (fulfiller())
                    fulfiller()->setMode(0);
                loading = false;
            }
        }
        if (observer())
            observer()->onAddContacts(page, this);
        if (last)
            runPendingRecheck();
    }
}

// The swap reads and clears the flag in one locked step. However many changes came during a load,
// they lead to one recheck.
void CV2AddressBookManager::runPendingRecheck()
{
    bool pending = false;
    {
        QMutexLocker guard(&lock);
        std::swap(pending, recheck);
    }
    if (pending)
        doRecheck();
}

// Testing and setting the flag under one lock means that of two changes at once one starts the
// recheck and the other leaves a note for runPendingRecheck.
void CV2AddressBookManager::externalChangeCallback()
{
    {
        QMutexLocker guard(&lock);
        if (loading) {
            recheck = true;
            LOGI("AB: Recheck scheduled");
            return;
        }
        loading = true;
    }
    doRecheck();
}

// Sets loading again because runPendingRecheck comes here after the flag was cleared. The work is
// just queued, so a call from the queue's own thread does not wait for itself.
void CV2AddressBookManager::doRecheck()
{
    {
        QMutexLocker guard(&lock);
        loading = true;
    }
    recheckQueue.start([this] { recheckWork(); });
}

// Compares the whole book with the noted times. If persons 1, 2 and 4 were noted at 10, 20 and 40,
// and the book now has 1 at 10, 2 at 25 and 3 at 30, then 1 is skipped, 2 and 3 are read again,
// and 4 is gone.
void CV2AddressBookManager::recheckWork()
{
    LOGI("AB: doRecheck Start");
    QList<ContactRef> changed;
    QList<ContactRef> gone;
    {
        QMutexLocker guard(&lock);
        const QList<platform::AddressBookPerson> people = book->people();
        QSet<int> present;
        for (const platform::AddressBookPerson& person : people) {
            present.insert(person.recordId);
            const auto known = abRefToTimestamp.constFind(person.recordId);
            if (known != abRefToTimestamp.cend() && known.value() == person.modified)
                continue;
            // Must be worked out before the insert below, which may invalidate the iterator.
            const bool wasKnown = known != abRefToTimestamp.cend();
            abRefToTimestamp.insert(person.recordId, person.modified);
            if (auto contact = copyContactFromAB(person))
                changed.append(contact);
            else if (wasKnown)
                gone.append([&] {
                    // A changed person that no longer yields a contact leaves the list too.
                    auto stub = ContactV2::create();
                    stub->setUid(contactUid(person.recordId));
                    stub->setSourceKeys({stub->uid()});
                    return stub;
                }());
        }
        // Whoever was noted but is no longer in the book left it. The observer gets a stub with
        // just the uid and source key, as the person can no longer be read. Erasing the time makes
        // the same id count as new if it returns.
        for (auto it = abRefToTimestamp.begin(); it != abRefToTimestamp.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            auto stub = ContactV2::create();
            stub->setUid(contactUid(it.key()));
            stub->setSourceKeys({stub->uid()});
            gone.append(stub);
            it = abRefToTimestamp.erase(it);
        }
        loading = false;
    }
    LOGI("AB: doRecheck END, changes detected:%d", int(changed.size() + gone.size()));
    // Changed contacts are removed and then added, in this order, so the new version replaces the
    // old one. People seen for the first time are in the removal list too.
    if (observer()) {
        if (!changed.isEmpty() || !gone.isEmpty())
            observer()->onRemoveContacts(gone + changed, this);
        if (!changed.isEmpty())
            observer()->onAddContacts(changed, this);
    }
    runPendingRecheck();
}

// Loops because a finished job may have queued another through runPendingRecheck. The loading flag
// is tested as well, since it is set before a job enters the queue. It must not be called on the
// queue's own thread, which would wait for itself.
void CV2AddressBookManager::waitForRechecks()
{
    for (;;) {
        recheckQueue.waitForDone();
        QMutexLocker guard(&lock);
        if (recheckQueue.activeThreadCount() == 0 && !loading)
            return;
    }
}

// Finds or adds the entry for a call item and returns the kind and identifier that make up its
// uid. An entry that is already there is reused with its label. Only the person in memory changes;
// the caller saves it. The result is empty if no autoimported service fits.
std::optional<std::pair<QString, int>>
CV2AddressBookManager::storeCallableItem(const QString& callItem, platform::AddressBookPerson& person) const
{
    if (callItem.startsWith(QLatin1String("gsm:"))) {
        const QString number = callItem.mid(4);
        for (const platform::AddressBookEntry& phone : person.phones)
            if (isPhoneNoEqual(phone.value, number))
                return std::pair{QStringLiteral("gsm"), phone.identifier};
        return std::pair{QStringLiteral("gsm"), addEntry(person.phones, person, number, mobileLabel)};
    }
    if (callItem.startsWith(QLatin1String("email:"))) {
        const QString address = callItem.mid(6);
        for (const platform::AddressBookEntry& e : person.emails)
            if (e.value == address)
                return std::pair{QStringLiteral("email"), e.identifier};
        return std::pair{QStringLiteral("email"), addEntry(person.emails, person, address, otherLabel)};
    }
    std::optional<std::pair<QString, QString>> place;
    for (const QString& prefix : {QStringLiteral("im"), QStringLiteral("sn")}) {
        for (const QString& service : splitAutoservices.value(prefix)) {
            if (!callItem.startsWith(service + QLatin1Char(':')))
                continue;
            // The first fitting service is remembered for a new entry, but the search goes on, as
            // a later group may already hold the item.
            if (!place)
                place = std::pair{prefix, service};
            const auto* entries = propertyOf(person, prefix);
            // Searched from the end, as in removeCallableItem, so that with duplicates both pick
            // the same entry.
            for (auto it = entries->crbegin(); it != entries->crend(); ++it)
                if (it->service.toLower() == service && service + QLatin1Char(':') + it->value == callItem) {
                    LOGI("Matching CallItem found, no action needed: %@/%d", service, it->identifier);
                    return std::pair{service, it->identifier};
                }
        }
    }
    if (!place) {
        LOGE("We didn't found place to store it, this is logic error!");
        return std::nullopt;
    }
    // Just the first colon separates the service: "abc:ann:1" gives the user "ann:1".
    const QString user = callItem.mid(callItem.indexOf(QLatin1Char(':')) + 1);
    const int id = addEntry(*propertyOf(person, place->first), person, user, homeLabel, place->second);
    LOGI("Adding new callItem into AB: %@/%d", place->second, id);
    return std::pair{place->second, id};
}

// The counterpart of storeCallableItem, also in memory only. For a phone the first matching number
// goes and any duplicate stays.
void CV2AddressBookManager::removeCallableItem(const QString& callItem, platform::AddressBookPerson& person) const
{
    if (callItem.startsWith(QLatin1String("gsm:"))) {
        const QString number = callItem.mid(4);
        const qsizetype at
            = std::distance(person.phones.cbegin(),
                            std::find_if(person.phones.cbegin(), person.phones.cend(),
                                         [&](const auto& p) { return isPhoneNoEqual(p.value, number); }));
        // An unsuccessful search gives a distance equal to the size, which removeAt must not
        // receive.
        if (at < person.phones.size())
            person.phones.removeAt(at);
        else
            LOGW("Can't find index to delete call item %@", callItem);
        return;
    }
    bool removed = false;
    for (const QString& prefix : {QStringLiteral("im"), QStringLiteral("sn")}) {
        for (const QString& service : splitAutoservices.value(prefix)) {
            if (!callItem.startsWith(service + QLatin1Char(':')))
                continue;
            const QString user = callItem.mid(service.size() + 1);
            auto* entries = propertyOf(person, prefix);
            // Going backwards takes the last match. Both groups are looked at, so an entry under
            // "im" and one under "sn" can go in the same call.
            for (qsizetype i = entries->size() - 1; i >= 0; --i)
                if (entries->at(i).service.toLower() == service && entries->at(i).value == user) {
                    entries->removeAt(i);
                    removed = true;
                    break;
                }
            break;
        }
    }
    if (!removed)
        LOGE("Can't delete callable item, it wasn't found anywhere! %@", callItem);
}

// Writes the contact to its person, or to a new one if it has no "ab" source key or that record no
// longer exists. The steps build on each other: take out old items, put in current ones, save,
// then give out uids and renew the extra information. The contact is not touched before the save
// succeeds, so a failed save leaves it as it was.
bool CV2AddressBookManager::storeOrUpdate(const ContactRef& contact)
{
    if (!book)
        return false;
    QMutexLocker guard(&lock);
    const QUrl key = contact->sourceKeyOf(scheme);
    std::optional<platform::AddressBookPerson> existing = key.isEmpty() ? std::nullopt : book->person(recordId(key));
    platform::AddressBookPerson person = existing.value_or(platform::AddressBookPerson());
    const ContactRef old = existing ? copyContactFromAB(*existing) : nullptr;

    // Items the contact no longer has, or whose call item changed, leave the person.
    QList<SubaccountRef> own;
    // Items marked with copiedFrom are not written to this person and get no extra information
    // here.
    for (const SubaccountRef& item : contact->subAccounts())
        if (!item->data().contains(keys::copiedFrom))
            own.append(item);
    // This must come before the storing below. If only a number's punctuation changed, storing
    // first would match the old entry, and the removal would then delete the very entry the item
    // needs.
    if (old)
        for (const SubaccountRef& was : old->subAccounts()) {
            const bool kept = std::any_of(own.cbegin(), own.cend(), [&](const SubaccountRef& item) {
                return item->uid() == was->uid() && item->callItem() == was->callItem();
            });
            if (!kept && !was->callItem().isEmpty())
                removeCallableItem(was->callItem(), person);
        }

    person.firstName = contact->firstName();
    person.lastName = contact->lastName();
    person.organization = contact->company();
    // Remembers where each item went, because the uids need the record id, which a new person has
    // only after the save.
    QList<std::pair<SubaccountRef, std::pair<QString, int>>> placed;
    for (const SubaccountRef& item : own) {
        if (!item->callItem().isEmpty())
            if (const auto where = storeCallableItem(item->callItem(), person))
                placed.append({item, *where});
        // Done even without a call item, so an item that carries nothing but a web or email
        // address is kept too.
        if (!item->www().isEmpty())
            addStringIfMissing(person.urls, person, item->www(), homePageLabel);
        if (!item->email().isEmpty())
            addStringIfMissing(person.emails, person, item->email(), otherLabel);
    }
    QString error;
    if (!book->save(person, &error)) {
        LOGE("AB: contact %@ was not written to the address book: %@", contact->uid().toString(), error);
        return false;
    }
    const QUrl uid = contactUid(person.recordId);
    // True for a new or replaced person. Extra information kept under an earlier "ab" uid is moved
    // to the new one before that uid is overwritten.
    if (contact->uid().isEmpty() || recordId(contact->uid()) < 0 || !existing) {
        if (!contact->uid().isEmpty() && contact->uid().scheme() == scheme && fulfiller())
            fulfiller()->remapExtraInfoForUid(contact->uid(), uid, marker);
        contact->removeSourceKey(contactUid(-1));
        // A contact whose uid has another scheme keeps it and is tied to the person through its
        // source key alone.
        if (contact->uid().isEmpty() || contact->uid().scheme() == scheme)
            contact->setUid(uid);
    }
    contact->addSourceKey(uid);
    // Items that already carry a valid record id keep their uid, so references to them stay good.
    for (const auto& [item, where] : placed)
        if (item->uid().isEmpty() || recordId(item->uid()) < 0)
            item->setUid(itemUid(person.recordId, where.first, where.second));
    abRefToTimestamp.insert(person.recordId, person.modified);
    if (auto extra = fulfiller()) {
        // Takes the data by value, so the removals do not reach the contact itself.
        const auto without = [&](QVariantMap data) {
            for (const QString& k : includedKeys)
                data.remove(k);
            data.remove(keys::removedItems);
            data.remove(keys::defaultIndex);
            return data;
        };
        // Old information is cleared first, also for the items the person had before, or entries
        // of removed items would stay behind.
        extra->removeDataFor(uid, marker);
        if (old)
            for (const SubaccountRef& was : old->subAccounts())
                extra->removeDataFor(was->uid(), marker);
        bool kept = extra->storeExtraInfo(without(contact->data()), uid, marker);
        for (const SubaccountRef& item : own)
            if (!item->uid().isEmpty())
                kept = extra->storeExtraInfo(without(item->data()), item->uid(), marker) && kept;
        if (!kept)
            LOGE("AB: extra information of %@ was not all kept", uid.toString());
    }
    // The person itself is saved by now, so lost extra information is logged but does not make the
    // call fail.
    return true;
}

// Removes the person first and tidies up only if that worked, so after a failure the contact still
// has its source key and extra information. False is also the answer for a contact without an "ab"
// source key.
bool CV2AddressBookManager::remove(const ContactRef& contact)
{
    if (!book)
        return false;
    const QUrl key = contact->sourceKeyOf(scheme);
    if (key.isEmpty())
        return false;
    QString error;
    {
        QMutexLocker guard(&lock);
        if (!book->remove(recordId(key), &error)) {
            LOGE("AB: person of %@ was not removed from the address book: %@", key.toString(), error);
            return false;
        }
        // Forgetting the time under the same lock keeps the next recheck from reporting this
        // person as gone a second time.
        abRefToTimestamp.remove(recordId(key));
        contact->removeSourceKey(key);
        if (auto extra = fulfiller()) {
            extra->removeDataFor(key, marker);
            for (const SubaccountRef& item : contact->subAccounts())
                if (!item->uid().isEmpty())
                    extra->removeDataFor(item->uid(), marker);
        }
    }
    if (observer())
        observer()->onRemoveContacts(QList<ContactRef>{contact}, this);
    return true;
}

} // namespace contacts
