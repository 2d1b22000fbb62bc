// The message store beside raw SQLite doing the same work with prepared statements: storing one
// message, storing a batch of 1,000, opening the conversations list and opening a conversation's
// newest page, with 1,000, 10,000 and 100,000 messages in 100 conversations. Both databases have
// the same table and indices and live side by side (tmpfs by default, so that the store's own
// cost is not hidden behind the disk's; --dir DIR puts them elsewhere). Each line prints the
// store's median, raw SQLite's median and their ratio.
#include "RawSqlite.h"
#include "core/AutoSerializer.h"
#include "core/SQLiteHelper.h"
#include "messaging/FromToTransformer.h"
#include "messaging/MessagesCenterModule.h"
#include "messaging/SipSimpleMsgManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace messaging;
using bench::exec;
using Clock = std::chrono::steady_clock;

namespace {

// Message n goes to peer n % 100, so each further hundred messages adds one to every conversation.
// It is also the number of conversations both sides must list, which main() checks.
constexpr int kPeers = 100;
const QString kText = QStringLiteral("Grüße 😀 привет, a message of an ordinary length");

// Frames the display name and the address with the control characters 1, 2 and 3, the form in
// which this bench hands parties to the store and to peerKeyOf.
QString party(const QString& display, const QString& address)
{
    return QChar(0x01) + display + QChar(0x02) + address + QChar(0x03);
}

const QString kOwn = party(QStringLiteral("Alice"), QStringLiteral("sip:alice@127.0.0.1"));

QString peerParty(int peer)
{
    return party(QStringLiteral("Peer %1").arg(peer), QStringLiteral("sip:peer%1@127.0.0.1").arg(peer));
}

// Message n: every conversation gets one in turn, every other one outgoing.
SmsRef message(qint64 n)
{
    // Message 205, for example, belongs to peer 5, and 205 / 100 = 2 is even, so it is incoming;
    // message 105 of the same peer is outgoing. The same n gives equal contents in a separate
    // object each time, which main() relies on for its twins.
    auto sms = std::make_shared<SipSimpleSms>();
    const QString peer = peerParty(int(n % kPeers));
    const bool incoming = (n / kPeers) % 2 == 0;
    sms->setType(incoming ? ssstIncomingSMS : ssstOutcomingSMS);
    sms->setFromWho(incoming ? peer : kOwn);
    sms->setToWho(incoming ? kOwn : peer);
    sms->setText(kText);
    // One second per message, so no two messages share a time and a higher n is a newer message.
    sms->setTime(1.7e9 + double(n));
    sms->setTransportState(ssstrSent);
    // Outgoing messages are confirmed at once, incoming ones unless n divides by 3: message 3
    // stays unconfirmed, message 4 does not.
    sms->setConfirmed(!incoming || n % 3 != 0);
    return sms;
}

// Takes its own copy, so sorting leaves the caller's samples in order. There must be at least one
// sample. With 21 samples it returns the eleventh, the true middle; with 200 it returns index 100,
// the upper of the two middle ones.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The steady clock does not jump when the system time is set. The call through std::function is
// counted too, but equally for the store and for raw SQLite.
double timeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, qint64 total, double store, double raw)
{
    // A ratio above 1 means that the store took longer than raw SQLite.
    std::printf("%-28s %8lld  store %10.3f ms  raw %10.3f ms  ratio %5.2f\n", what, static_cast<long long>(total),
                store, raw, store / raw);
    // Flushed line by line, so that results appear during a long run even when the output goes to
    // a pipe or a file.
    std::fflush(stdout);
}

// Raw SQLite over a table of the same shape as the store's, read off the store's own file.
class Raw {
public:
    // The store must have created its table before this runs: the schema is copied from it first,
    // and preparing a statement against a missing table would end the process.
    Raw(const QString& path, sqlite3* store)
    {
        db = bench::openLikeStore(path, store);
        prepare(&insert,
                "INSERT INTO sms(confirmed,dialect,foreignKey,fromWho,peerKey,seen,temporaryObject,text,"
                "time,toWho,transportState,type) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
        // The persons found as the store finds them, a seek each through the index on person and
        // time: grouping walks every row's entry, many times slower on a long history.
        prepare(&grouped,
                "WITH RECURSIVE thread(peerKey) AS (SELECT min(peerKey) FROM sms WHERE peerKey>'' UNION ALL "
                "SELECT (SELECT min(peerKey) FROM sms WHERE peerKey>thread.peerKey) FROM thread "
                "WHERE thread.peerKey IS NOT NULL) SELECT peerKey, (SELECT max(time) FROM sms AS row "
                "WHERE row.peerKey=thread.peerKey) AS latest FROM thread WHERE peerKey IS NOT NULL "
                "ORDER BY latest DESC");
        prepare(&page, "SELECT * FROM sms WHERE peerKey=? ORDER BY time DESC, primKey DESC LIMIT 30");
    }
    ~Raw()
    {
        // Statements go before the connection, since sqlite3_close refuses to close while any is
        // left. Finalizing a null statement does nothing.
        for (sqlite3_stmt* statement : {insert, grouped, page})
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // Inserts one row; outside batch() it is a transaction of its own. The key comes from the
    // caller, so that working it out is not timed. The parameter numbers follow the column list of
    // the INSERT, and a column added there shifts the ones after it.
    void store(const SmsRef& sms, const QString& peerKey)
    {
        const QByteArray from = sms->fromWho().toUtf8(), to = sms->toWho().toUtf8(), text = sms->text().toUtf8(),
                         key = peerKey.toUtf8();
        sqlite3_bind_int(insert, 1, sms->confirmed());
        sqlite3_bind_int(insert, 2, sms->dialect());
        sqlite3_bind_int64(insert, 3, sms->foreignKey());
        // SQLITE_TRANSIENT makes SQLite copy the bytes. The arrays end with this call while the
        // bindings outlive the reset.
        sqlite3_bind_text(insert, 4, from.constData(), int(from.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 6, sms->seen());
        sqlite3_bind_int(insert, 7, sms->temporaryObject());
        sqlite3_bind_text(insert, 8, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 9, sms->time());
        sqlite3_bind_text(insert, 10, to.constData(), int(to.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 11, sms->transportState());
        sqlite3_bind_int(insert, 12, sms->type());
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    // One transaction for all rows; without it each insert would commit by itself and the commits
    // would outweigh the inserts. keys[i] belongs to rows[i], so the lists must be equally long.
    void batch(const QList<SmsRef>& rows, const QStringList& keys)
    {
        exec(db, "BEGIN");
        for (qsizetype i = 0; i < rows.size(); ++i)
            store(rows[i], keys[i]);
        exec(db, "COMMIT");
    }
    int conversations()
    {
        int count = 0;
        // The columns are read though their values are dropped, so that fetching them counts in
        // the time.
        while (sqlite3_step(grouped) == SQLITE_ROW) {
            sqlite3_column_text(grouped, 0);
            sqlite3_column_double(grouped, 1);
            ++count;
        }
        sqlite3_reset(grouped);
        return count;
    }
    int newestPage(const QString& peerKey)
    {
        const QByteArray key = peerKey.toUtf8();
        sqlite3_bind_text(page, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        int count = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            // Reads each column as text, numbers included, so every field of the page is fetched
            // and converted.
            for (int c = 0; c < sqlite3_column_count(page); ++c)
                sqlite3_column_text(page, c);
            ++count;
        }
        sqlite3_reset(page);
        return count;
    }

private:
    // A statement that cannot be prepared ends the process, so the other methods use theirs
    // without a check.
    void prepare(sqlite3_stmt** statement, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: %s: %s\n", sql, sqlite3_errmsg(db));
            std::exit(1);
        }
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* grouped = nullptr;
    sqlite3_stmt* page = nullptr;
};

// Counted by the commit hook and set to 0 by main() before each timed batch.
int commits = 0;
int countCommit(void*)
{
    ++commits;
    // 0 lets the commit go on; any other value would make SQLite roll it back.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString base
        = bench::dirArgument(argc, argv, QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath());
    // The folder and both databases in it are deleted when this object ends. It is declared before
    // raw, so raw closes its file first.
    QTemporaryDir home(base + QStringLiteral("/message_store_bench-XXXXXX"));
    // Set before the first storage call, so that whatever reads it there finds the temporary
    // folder.
    qputenv("SOFTPHONE_HOME", home.path().toUtf8());
    // Qt reads the logging rules as the application object starts, so they must be set before it.
    // Info messages would otherwise be written during the timed work.
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QCoreApplication app(argc, argv);
    std::printf("databases in %s\n", qPrintable(home.path()));

    MessagesCenterModule::prepareStorage();
    auto store = std::make_shared<SipSimpleMsgManager>();
    store->allConversations(); // opens, creates and indexes the table
    const QString storePath = core::SQLiteHelper::getCommonDBLocation() + kSmsDatabase;
    // Serves to read the schema and to carry the commit hook, which sees the commits made through
    // this connection only.
    sqlite3* storeDb = core::SQLiteHelper::openDB(storePath, false, false);
    Raw raw(home.path() + QStringLiteral("/raw.sql"), storeDb);

    // The number of the next message, never set back: each size continues where the last one
    // ended, so messages are stored in the order of their times.
    qint64 next = 0;
    // Adds messages to both databases in batches of up to 1,000, untimed. Each size measured below
    // adds 200 single messages and 5 batches, 5,200 in all. After the first size next is therefore
    // 6,200, and filling to 10,000 takes three full batches and one of 800.
    const auto fillTo = [&](qint64 total) {
        while (next < total) {
            QList<SmsRef> rows;
            QStringList keys;
            for (int i = 0; i < 1000 && next < total; ++i, ++next) {
                rows << message(next);
                keys << rows.back()->peerKey();
            }
            store->addMessages(rows);
            raw.batch(rows, keys);
        }
    };

    for (const qint64 total : {1000, 10000, 100000}) {
        fillTo(total);

        std::vector<double> storeTimes, rawTimes;
        for (int i = 0; i < 200; ++i, ++next) {
            const SmsRef sms = message(next);
            const QString key = sms->peerKey();
            // A second object with the same contents, so that nothing the store does to its own
            // message can reach the raw insert.
            const SmsRef twin = message(next);
            storeTimes.push_back(timeMs([&] { store->addHistoryMessage(sms); }));
            rawTimes.push_back(timeMs([&] { raw.store(twin, key); }));
        }
        report("insert one message", total, median(storeTimes), median(rawTimes));

        storeTimes.clear();
        rawTimes.clear();
        for (int round = 0; round < 5; ++round) {
            QList<SmsRef> rows, twins;
            QStringList keys;
            for (int i = 0; i < 1000; ++i, ++next) {
                rows << message(next);
                twins << message(next);
                keys << rows.back()->peerKey();
            }
            // Set back in each round, so the figure printed below is that of the last batch alone.
            commits = 0;
            sqlite3_commit_hook(storeDb, &countCommit, nullptr);
            storeTimes.push_back(timeMs([&] { store->addMessages(rows); }));
            // Taken off again before the raw batch and the following measurements.
            sqlite3_commit_hook(storeDb, nullptr, nullptr);
            rawTimes.push_back(timeMs([&] { raw.batch(twins, keys); }));
        }
        report("batch of 1,000 messages", total, median(storeTimes), median(rawTimes));
        std::printf("%-28s %8lld  %d commit(s) for the last batch of 1,000\n", "  commits",
                    static_cast<long long>(total), commits);

        storeTimes.clear();
        rawTimes.clear();
        int shown = 0, rawShown = 0;
        // An odd number of rounds, so the median is a real middle sample.
        for (int round = 0; round < 21; ++round) {
            storeTimes.push_back(timeMs([&] {
                // A new manager each time, so that no list held by an earlier one is reused;
                // creating it is part of the time.
                auto reopened = std::make_shared<SipSimpleMsgManager>();
                shown = int(reopened->allConversations().size());
            }));
            rawTimes.push_back(timeMs([&] { rawShown = raw.conversations(); }));
        }
        report("conversations list open", total, median(storeTimes), median(rawTimes));
        // Times are comparable only if both sides found all the conversations.
        if (shown != kPeers || rawShown != kPeers)
            std::printf("  unexpected: %d conversations in the store, %d raw\n", shown, rawShown);

        storeTimes.clear();
        rawTimes.clear();
        for (int round = 0; round < 21; ++round) {
            // The 21 rounds open peers 0 to 20, a different conversation each time. The key, the
            // manager and the contact are made outside the timed part.
            const QString key = FromToTransformer::peerKeyOf(peerParty(round % kPeers));
            const auto reopened = std::make_shared<SipSimpleMsgManager>();
            const ContactRef contact = reopened->requestConversationFor(peerParty(round % kPeers));
            storeTimes.push_back(timeMs([&] {
                const auto rows = contact->messages();
                // The last row is asked for, so that the time covers reaching a message and not
                // just getting the list object.
                rows->objectAtIndex(rows->count() - 1);
            }));
            rawTimes.push_back(timeMs([&] { raw.newestPage(key); }));
        }
        report("newest page open", total, median(storeTimes), median(rawTimes));
    }
    core::SQLiteHelper::closeDB(storeDb);
    return 0;
}
