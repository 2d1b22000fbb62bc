#pragma once
// The address-book storage ("ab"): reads every person of the phone's address book into a
// contact, follows changes made by other applications (a recheck reports changed and new people
// again and people deleted there as removed), and writes contacts made or edited here back into
// their people. Keys the address book cannot hold go to the extra-info store under marker 1.
// A write the address book refuses is reported as a failure, never as done.
#include "contacts/ContactV2Storage.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <chrono>

namespace platform {
class AddressBook;
struct AddressBookPerson;
struct AddressBookEntry;
} // namespace platform

namespace contacts {

class CV2AddressBookManager : public QObject, public ContactV2Storage {
    Q_OBJECT
public:
    // Above this, files dropped into the address book are taken in off the caller's thread
    // (some 400 cards).
    static constexpr qint64 kLargeImportBytes = 64 * 1024;

    static inline const QString scheme = QStringLiteral("ab");
    static constexpr quint64 marker = 1;
    static inline const QString mobileLabelKey = QStringLiteral("cv2_ei_ml");
    // The first postal address of the person, as the contact's extra info.
    static inline const QString cityKey = QStringLiteral("cv2_ei_ac");
    static inline const QString streetKey = QStringLiteral("cv2_ei_as");
    static inline const QString countryKey = QStringLiteral("cv2_ei_acu");

    explicit CV2AddressBookManager(std::shared_ptr<platform::AddressBook> book);
    ~CV2AddressBookManager() override;

    // Entries "prefix/service" ("im/sip", "sn/sip"): the people's instant-messaging ("im") and
    // social-profile ("sn") entries of that service become items. An entry without "/" or of
    // another prefix is a programming error.
    void addToAutoimport(const QStringList& entries);
    QSet<QString> autoimportServices() const;

    // Above `pagedAbove` people the address book is read and reported in pages of `pageSize`, on
    // the low-priority queue, the first `pageInterval` after the caller's event loop next runs
    // and each further one as long after the last: the caller (the boot) does not wait for it,
    // and the contacts arrive as they are read.
    static constexpr int pagedAbove = 400;
    static constexpr int pageSize = 200;
    void setPageInterval(std::chrono::milliseconds interval) { pageGap = interval; }
    void loadAll() override;
    bool storeOrUpdate(const ContactRef& contact) override;
    bool remove(const ContactRef& contact) override;
    QString sourceScheme() const override { return scheme; }

    // The address book's change callback lands here.
    void externalChangeCallback();
    // Waits until a running recheck and the ones it queued are done.
    void waitForRechecks();

    static int recordId(const QUrl& uid);
    ContactRef copyContactFromAB(const platform::AddressBookPerson& person) const;
    // Readable names of the address book's own labels; "" for the user's own.
    static QString displayPropertyName(const QString& label);
    // Each phone item gets its number's label as "cv2_ei_ml".
    void addMobileLabelsInfo(const ContactRef& contact) const;
    static bool isPhoneNoEqual(const QString& a, const QString& b);

    // The person's first postal address into the contact: street, city and country, each only
    // when the address has it. With `addRule` the three keys become the address book's own, so
    // they are no longer kept beside it as extra info.
    void loadAddressData(const ContactRef& contact, bool addRule);
    // The contact's street, city and country into the person's first postal address; its label
    // and other parts stay, and so do the other addresses. A person without an address gets one
    // when the contact holds any of the three. False, logged, when the address book refuses it.
    bool saveAddressData(const ContactRef& contact);
    void clearAddressData(const ContactRef& contact) const;
    QStringList addressBookKeys() const;

private:
    void doRecheck();
    // A change that came in while reading is read now.
    void runPendingRecheck();
    void recheckWork();
    void loadPages(const QList<int>& recordIds);
    // On the queue: takes in the files dropped into the address book, then reads everyone.
    void importThenLoad();
    // False when the storage is going away: the paged load stops where it is.
    bool waitForNextPage();
    QList<platform::AddressBookEntry>* propertyOf(platform::AddressBookPerson& person, const QString& prefix) const;
    std::optional<std::pair<QString, int>> storeCallableItem(const QString& callItem,
                                                             platform::AddressBookPerson& person) const;
    void removeCallableItem(const QString& callItem, platform::AddressBookPerson& person) const;

    std::shared_ptr<platform::AddressBook> book;
    mutable QRecursiveMutex lock;
    QSet<QString> autoimport;
    QHash<QString, QSet<QString>> splitAutoservices;
    QHash<int, QDateTime> abRefToTimestamp;
    bool loading = false;
    bool recheck = false;
    bool callbackRegistered = false;
    QStringList includedKeys;
    std::chrono::milliseconds pageGap{300};
    std::atomic<bool> stopping{false};
    QMutex stopLock;
    QWaitCondition stopWake;
    QThreadPool recheckQueue;
};

} // namespace contacts
