/*
 * Builds the exported contact list and the address-book hash from two reader callbacks, and keeps
 * both until contacts change. A change adjusts the hash, rebuilds the list and then tells the case
 * handler to send it. One mutex guards the readers, the list and the hash.
 */
#include "connectivity/AonConnector.h"

#include "connectivity/AlwaysOnCaseHandler.h"
#include "core/Log.h"

namespace connectivity {

void AonConnector::setContactsReader(ContactsReader reader)
{
    std::lock_guard guard(lock);
    contacts = std::move(reader);
}

void AonConnector::setDatesReader(DatesReader reader)
{
    std::lock_guard guard(lock);
    dates = std::move(reader);
}

qint64 AonConnector::findInArray(const QVariantList& list, const QString& name)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).toMap().value(QStringLiteral("Name")).toString() == name)
            return i;
    return -1;
}

// "+44 20-7" gives "44207", but "(020) 7" gives an empty string because of the bracket, and such
// an item is left out of the list.
QString AonConnector::exportNumber(const QString& phone)
{
    QString digits;
    for (QChar c : phone) {
        if (c == QLatin1Char('+') || c == QLatin1Char(' ') || c == QLatin1Char('-'))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
        digits += c;
    }
    return digits;
}

void AonConnector::buildAONExportContactsNumbers()
{
    ContactsReader reader;
    {
        std::lock_guard guard(lock);
        // The reader is copied and then called without the lock, since the mutex is not recursive
        // and a reader that called back into this object would deadlock.
        reader = contacts;
    }
    QVariantList list;
    const QList<Item> items = reader ? reader() : QList<Item>();
    for (const Item& item : items) {
        // Text, not a number: leading zeros are part of the number.
        const QString number = exportNumber(item.phone);
        if (number.isEmpty())
            continue;
        qint64 at = findInArray(list, item.displayName);
        if (at < 0) {
            list << QVariantMap{{QStringLiteral("Name"), item.displayName}, {QStringLiteral("Phones"), QVariantList()}};
            at = list.size() - 1;
        }
        QVariantMap entry = list.at(at).toMap();
        QVariantList phones = entry.value(QStringLiteral("Phones")).toList();
        phones << number;
        entry.insert(QStringLiteral("Phones"), phones);
        // The entry and its phone list are copies, so they have to be written back.
        list[at] = entry;
    }
    std::lock_guard guard(lock);
    aonContacts = list;
}

QVariantList AonConnector::getContactsArray()
{
    {
        std::lock_guard guard(lock);
        // An unset list means not built yet; a built but empty list is returned as it is.
        if (aonContacts)
            return *aonContacts;
    }
    buildAONExportContactsNumbers();
    std::lock_guard guard(lock);
    return aonContacts.value_or(QVariantList());
}

qint32 AonConnector::dateHash(const QDateTime& date)
{
    if (!date.isValid())
        return 0;
    const quint64 ms = quint64(date.toMSecsSinceEpoch());
    // Folds the upper 32 bits into the lower ones: 4294967301 ms is 1 above and 5 below, giving 4.
    return qint32(quint32(ms ^ (ms >> 32)));
}

void AonConnector::updateHash()
{
    DatesReader reader;
    {
        std::lock_guard guard(lock);
        reader = dates;
    }
    // Date hashes 4 and 2 give 1 + 124 + 62 = 187 in either order. Starting at 1 keeps an empty
    // address book apart from 0, which getHash takes as not yet computed.
    quint64 sum = 1;
    for (const QDateTime& date : reader ? reader() : QList<QDateTime>())
        sum += quint64(31) * quint64(qint64(dateHash(date)));
    std::lock_guard guard(lock);
    hash = sum;
}

qint64 AonConnector::hashCode() const
{
    std::lock_guard guard(lock);
    return qint64(hash);
}

QString AonConnector::getHash()
{
    if (hashCode() == 0)
        updateHash();
    // Only the low 32 bits are given out, read as a signed number.
    return QString::number(qint32(quint32(quint64(hashCode()))));
}

void AonConnector::changed(const QList<QDateTime>& records, int sign)
{
    {
        std::lock_guard guard(lock);
        for (const QDateTime& date : records)
            hash += quint64(sign) * quint64(31) * quint64(qint64(dateHash(date)));
    }
    // Hash and list are brought up to date before the handler is told, so what it reads from here
    // is current.
    buildAONExportContactsNumbers();
    if (const auto handler = caseHandler.lock())
        handler->sendAddressBookForAllAccounts();
}

void AonConnector::onAddContacts(const QList<QDateTime>& records) { changed(records, 1); }

void AonConnector::onRemoveContacts(const QList<QDateTime>& records) { changed(records, -1); }

} // namespace connectivity
