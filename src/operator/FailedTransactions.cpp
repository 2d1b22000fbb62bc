/*
 * Keeps undelivered purchases as rows spread over three files: the entries at one index of the
 * identifiers, receipts and usernames lists belong together. read, append and remove each load all
 * three lists afresh, and the two that edit write all three back, so no copy is held in memory
 * between calls. Each holds the lock for its whole course, which stops one edit from overwriting
 * another.
 */
#include "operator/FailedTransactions.h"

#include "core/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

namespace operator_services {

namespace {

// Taken by read, append and remove but not by Lists or the file helpers. QMutex is not recursive,
// so locking again inside Lists::load or save would deadlock.
QMutex storeLock;

QString documentsFile(const QString& name) { return platform::Paths::documents() + QLatin1Char('/') + name; }

QStringList readList(const QString& path)
{
    // A missing file is the normal state before the first purchase is stored, so it gives an empty
    // list without a log entry.
    if (!QFile::exists(path))
        return {};
    QString error;
    const QVariant value = platform::PropertyList::read(path, &error);
    if (value.typeId() != QMetaType::QVariantList) {
        LOGE("Undelivered purchases file %@ not readable, taken as empty: %@", path, error);
        return {};
    }
    QStringList list;
    for (const QVariant& entry : value.toList())
        list.append(entry.toString());
    return list;
}

void writeList(const QString& path, const QStringList& list)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!platform::PropertyList::write(path, QVariantList(list.cbegin(), list.cend()), &error, {.tellUser = true}))
        LOGE("Undelivered purchases file %@ not written: %@", path, error);
}

// The three lists must keep equal lengths and the same order, so an edit has to touch all of them
// at the same index.
struct Lists {
    QStringList identifiers;
    QStringList receipts;
    QStringList usernames;

    static Lists load()
    {
        Lists lists{readList(FailedTransactions::identifiersPath()), readList(FailedTransactions::receiptsPath()),
                    readList(FailedTransactions::usernamesPath())};
        // Lengths of 3, 3 and 2 are all cut to 2. The cut is at the end, where append adds, so the
        // rows before it stay aligned.
        const qsizetype shortest = std::min({lists.identifiers.size(), lists.receipts.size(), lists.usernames.size()});
        if (lists.identifiers.size() != shortest || lists.receipts.size() != shortest
            || lists.usernames.size() != shortest) {
            LOGW("Undelivered purchases lists differ in length (%d, %d, %d), read up to %d",
                 qlonglong(lists.identifiers.size()), qlonglong(lists.receipts.size()),
                 qlonglong(lists.usernames.size()), qlonglong(shortest));
            lists.identifiers.resize(shortest);
            lists.receipts.resize(shortest);
            lists.usernames.resize(shortest);
        }
        return lists;
    }
    void save() const
    {
        writeList(FailedTransactions::identifiersPath(), identifiers);
        writeList(FailedTransactions::receiptsPath(), receipts);
        writeList(FailedTransactions::usernamesPath(), usernames);
    }
};

} // namespace

QString FailedTransactions::identifiersPath() { return documentsFile(QStringLiteral("uTransactionsIdentifiers.data")); }
QString FailedTransactions::receiptsPath() { return documentsFile(QStringLiteral("uTransactionsData.data")); }
QString FailedTransactions::usernamesPath() { return documentsFile(QStringLiteral("uTransactionsUsernames.data")); }

// "AB\r\nCD" and "AB\nCD" both become "ABCD". Used for comparing only; the stored receipt keeps
// its text.
QString FailedTransactions::receiptKey(const QString& receipt)
{
    QString key = receipt;
    key.remove(QLatin1Char('\r'));
    key.remove(QLatin1Char('\n'));
    return key;
}

QList<FailedTransaction> FailedTransactions::read()
{
    QMutexLocker guard(&storeLock);
    const Lists lists = Lists::load();
    QList<FailedTransaction> entries;
    for (qsizetype i = 0; i < lists.identifiers.size(); ++i)
        entries.append({lists.identifiers[i], lists.receipts[i], lists.usernames[i]});
    return entries;
}

// The returned position holds until an entry before it is removed, which is why remove treats it
// as a starting point and checks the content.
qint64 FailedTransactions::append(const FailedTransaction& entry)
{
    QMutexLocker guard(&storeLock);
    Lists lists = Lists::load();
    lists.identifiers.append(entry.identifier);
    lists.receipts.append(entry.receipt);
    lists.usernames.append(entry.username);
    lists.save();
    return lists.identifiers.size() - 1;
}

bool FailedTransactions::remove(const FailedTransaction& entry, qint64 position)
{
    QMutexLocker guard(&storeLock);
    if (!QFile::exists(identifiersPath()))
        return false;
    Lists lists = Lists::load();
    const qint64 count = lists.identifiers.size();
    qint64 start = position;
    // In an empty list this gives -1, so the loop does not run and the result is false.
    if (start < 0 || start >= count)
        start = count - 1;
    // Removals only shift later entries down, so searching downwards still finds one that has
    // moved. An entry appended at 4 sits at 2 after two earlier ones went; with a count of 3 the
    // search starts at 2 and meets it.
    for (qint64 i = start; i >= 0; --i) {
        if (lists.identifiers[i] == entry.identifier && lists.usernames[i] == entry.username
            && receiptKey(lists.receipts[i]) == receiptKey(entry.receipt)) {
            lists.identifiers.removeAt(i);
            lists.receipts.removeAt(i);
            lists.usernames.removeAt(i);
            lists.save();
            return true;
        }
    }
    return false;
}

} // namespace operator_services
