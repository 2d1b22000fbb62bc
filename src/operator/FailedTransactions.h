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
    static void append(const FailedTransaction& entry);
    // Removes the entry with that identifier and login found first searching down from `position`
    // (from the last one when -1 or past the end); false when none matched.
    static bool remove(const QString& identifier, const QString& username, qint64 position);

    static QString identifiersPath();
    static QString receiptsPath();
    static QString usernamesPath();
};

} // namespace operator_services
