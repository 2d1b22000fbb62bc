#pragma once
// What the benches that set the message store beside raw SQLite share: a statement run or the
// process ends, and a file of its own with the store's table and indices.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

namespace bench {

inline void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "raw: %s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
        std::exit(1);
    }
}

// A new database at path with the schema of the store's "sms" table, read off the store's file,
// and the store's journal mode, so that a commit costs both the same.
inline sqlite3* openLikeStore(const QString& path, sqlite3* store)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(store, "PRAGMA journal_mode", -1, &mode, nullptr);
    if (sqlite3_step(mode) == SQLITE_ROW) {
        const QByteArray set
            = "PRAGMA journal_mode=" + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)));
        exec(db, set.constData());
    }
    sqlite3_finalize(mode);
    sqlite3_stmt* schema = nullptr;
    sqlite3_prepare_v2(store, "SELECT sql FROM sqlite_master WHERE tbl_name='sms' AND sql IS NOT NULL", -1, &schema,
                       nullptr);
    while (sqlite3_step(schema) == SQLITE_ROW)
        exec(db, reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)));
    sqlite3_finalize(schema);
    return db;
}

// The folder given with --dir DIR, else the fallback.
inline QString dirArgument(int argc, char** argv, const QString& fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--dir")
            return QString::fromLocal8Bit(argv[i + 1]);
    return fallback;
}

} // namespace bench
