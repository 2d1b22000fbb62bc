#pragma once
// Store receipts the payment service has not accepted yet: three parallel lists of strings in
// the documents folder ("uTransactionsIdentifiers.data", "uTransactionsData.data",
// "uTransactionsUsernames.data"), each an XML property list written whole and atomically.
// One process-wide lock serialises the edits.
#include <QList>
#include <QString>

namespace operator_services {

struct FailedTransaction {
    QString identifier;
    QString receipt;
    QString username;
};

class FailedTransactions {
public:
    FailedTransactions() = delete;

    // Missing or unreadable files read as empty lists; lists of unequal length (a crash between
    // two writes) are read up to the shortest.
    static QList<FailedTransaction> read();
    // The new entry's position.
    static qint64 append(const FailedTransaction& entry);
    // Removes the entry equal to this one found first searching down from `position` (from the
    // last one when -1 or past the end); false when none matched. The receipt is part of the
    // match: two purchases of one product by one login are two entries.
    static bool remove(const FailedTransaction& entry, qint64 position);

    // A receipt as the match sees it: the property-list files keep no CR of its line breaks.
    static QString receiptKey(const QString& receipt);

    static QString identifiersPath();
    static QString receiptsPath();
    static QString usernamesPath();
};

} // namespace operator_services
