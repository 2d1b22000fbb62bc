#pragma once
// The "ContactV2" database file shared by the local contacts, the groups and the extra-info
// tables: one connection, the three tables made or migrated when it opens, and transactions that
// either keep all their writes or none.
#include "core/SQLiteHelper.h"

#include <QMutex>

#include <functional>
#include <memory>

namespace contacts {

class ContactsDatabase {
public:
    static inline const QString contactsTable = QStringLiteral("contacts");
    static inline const QString groupsTable = QStringLiteral("groups");
    static inline const QString fulfillerTable = QStringLiteral("fulfiller");
    static inline const QString directoryTable = QStringLiteral("company_directory");

    // Default: <Library>/ContactV2.
    static QString defaultPath();

    explicit ContactsDatabase(const QString& path);
    ~ContactsDatabase();
    ContactsDatabase(const ContactsDatabase&) = delete;
    ContactsDatabase& operator=(const ContactsDatabase&) = delete;

    bool isOpen() const { return db != nullptr; }
    core::SQLiteHelper::Connection connection() const { return db; }
    QString path() const { return file; }

    // Runs the work between BEGIN and COMMIT; when the work answers false or a step fails the
    // transaction is rolled back, logged, and the answer is false.
    bool transaction(const std::function<bool()>& work);
    bool exec(const QString& sql, const QVariantList& arguments = {});
    qint64 insert(const QVariantMap& row, const QString& table);
    QList<QVariantMap> load(const QVariantMap& where, const QString& table, const QStringList& order = {},
                            int limit = 0);

private:
    QString file;
    core::SQLiteHelper::Connection db = nullptr;
    QRecursiveMutex transactionLock;
};

} // namespace contacts
