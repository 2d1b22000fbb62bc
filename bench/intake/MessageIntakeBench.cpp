// Messages received per second: a sender on loopback keeps up to 200 MESSAGEs (UDP, one Call-ID
// each, from 10 peers) waiting for their answer; the stack takes them, the message intake stores
// them through the message layer into the store, a batch per commit, and answers each 200 once
// committed, while the conversations list is on screen (offscreen platform) and follows the
// arrivals. Beside it, raw SQLite stores the same rows in the same table with one prepared
// statement, a transaction per 200 rows (the intake's largest batch) and a transaction per row.
// The databases live on disk (the system's temporary folder; --dir DIR elsewhere), as the
// program's do, so that each commit costs what it costs there.
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/BadgesManager.h"
#include "core/IOLayerImpl.h"
#include "core/Keys.h"
#include "core/SQLiteHelper.h"
#include "messaging/MessagesCenterModule.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/ui/ArrivalBatches.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/TextTransformer.h"
#include "sip/MessageIntake.h"
#include "sip/SipMessageChannel.h"
#include "stack/Endpoint.h"
#include "store/RawSqlite.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

using namespace messaging;
using bench::exec;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 10000;
constexpr int kWindow = 200;
constexpr int kPeers = 10;
const QByteArray kText = QByteArrayLiteral("Grüße 😀 привет, a message of an ordinary length");

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

QByteArray request(const QByteArray& run, int n, int stackPort, int ownPort)
{
    const QByteArray id = QByteArray::number(n);
    const QByteArray peer = "peer" + QByteArray::number(n % kPeers);
    const QByteArray body = kText + ' ' + id;
    return "MESSAGE sip:alice@127.0.0.1:" + QByteArray::number(stackPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:"
        + QByteArray::number(ownPort) + ";branch=z9hG4bK" + run + id + "\r\nMax-Forwards: 70\r\nFrom: <sip:" + peer
        + "@127.0.0.1>;tag=t" + id + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + run + "-" + id
        + "\r\nCSeq: 1 MESSAGE\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Outcome {
    int answered = 0;
    int other = 0;
    double seconds = 0;
};

// The far end: sends while fewer than kWindow wait, reads the answers; gives up after 10 s
// without one.
Outcome send(const QByteArray& run, int stackPort)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own);
    socklen_t length = sizeof own;
    getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
    const int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(quint16(stackPort));
    std::vector<QByteArray> requests;
    for (int n = 0; n < kMessages; ++n)
        requests.push_back(request(run, n, stackPort, ntohs(own.sin_port)));

    Outcome outcome;
    int sent = 0;
    // What waits for its answer, by call number, with the time it went last: sent again after
    // 500 ms, as a SIP client does over UDP.
    std::map<int, Clock::time_point> waiting;
    const auto start = Clock::now();
    auto last = start;
    char answer[4096];
    while (outcome.answered + outcome.other < kMessages) {
        while (sent < kMessages && int(waiting.size()) < kWindow) {
            const QByteArray& r = requests[size_t(sent)];
            sendto(fd, r.constData(), size_t(r.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            waiting[sent++] = Clock::now();
        }
        for (auto& [n, at] : waiting)
            if (Clock::now() - at > std::chrono::milliseconds(500)) {
                const QByteArray& r = requests[size_t(n)];
                sendto(fd, r.constData(), size_t(r.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                at = Clock::now();
            }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            if (Clock::now() - last > std::chrono::seconds(10)) {
                std::fprintf(stderr, "no answer for 10 s after %d answers\n", outcome.answered + outcome.other);
                break;
            }
            continue;
        }
        const ssize_t got = recv(fd, answer, sizeof answer - 1, 0);
        if (got < 12)
            continue;
        answer[got] = 0;
        // The call number is in the Call-ID "RUN-N".
        const QByteArray key = "Call-ID: " + run + '-';
        const char* id = std::strstr(answer, key.constData());
        const auto it = id ? waiting.find(std::atoi(id + key.size())) : waiting.end();
        if (it == waiting.end() || std::strncmp(answer, "SIP/2.0 1", 9) == 0)
            continue; // a repeated answer, or a provisional one
        waiting.erase(it);
        last = Clock::now();
        if (std::strncmp(answer, "SIP/2.0 200", 11) == 0)
            ++outcome.answered;
        else
            ++outcome.other;
    }
    outcome.seconds = std::chrono::duration<double>(last - start).count();
    close(fd);
    return outcome;
}

// The stored rows again, in a table of the store's own shape in a file of its own: seconds.
double rawStore(const QString& path, sqlite3* store, int perCommit)
{
    QFile::remove(path);
    sqlite3* db = bench::openLikeStore(path, store);
    // The same rows, read before the clock starts.
    struct Row {
        QByteArray from, to, text, peerKey, arrivalKey;
        double time;
    };
    std::vector<Row> rows;
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(store, "SELECT fromWho, toWho, text, peerKey, arrivalKey, time FROM sms", -1, &read, nullptr);
    auto column = [read](int i) {
        return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(read, i)), sqlite3_column_bytes(read, i));
    };
    while (sqlite3_step(read) == SQLITE_ROW)
        rows.push_back({column(0), column(1), column(2), column(3), column(4), sqlite3_column_double(read, 5)});
    sqlite3_finalize(read);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sms(confirmed,dialect,foreignKey,fromWho,peerKey,arrivalKey,seen,temporaryObject,"
                       "text,time,toWho,transportState,type) VALUES (0,0,-1,?,?,?,0,1,?,?,?,1,0)",
                       -1, &insert, nullptr);
    const auto start = Clock::now();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i % size_t(perCommit) == 0)
            exec(db, "BEGIN");
        const Row& r = rows[i];
        sqlite3_bind_text(insert, 1, r.from.constData(), int(r.from.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, r.peerKey.constData(), int(r.peerKey.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, r.arrivalKey.constData(), int(r.arrivalKey.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, r.text.constData(), int(r.text.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 5, r.time);
        sqlite3_bind_text(insert, 6, r.to.constData(), int(r.to.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
        if ((i + 1) % size_t(perCommit) == 0 || i + 1 == rows.size())
            exec(db, "COMMIT");
    }
    const double took = seconds(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return took;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Listener : stack::EndpointListener {
    sip::MessageIntake* intake = nullptr;
    void onIncomingMessage(const stack::IncomingMessage& message) override { intake->take(message); }
};

struct Answering : stack::EndpointListener {
    stack::Endpoint* endpoint = nullptr;
    void onIncomingMessage(const stack::IncomingMessage& message) override
    {
        endpoint->answerMessage(message.answerToken, 200);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const QString base = bench::dirArgument(argc, argv, QDir::tempPath());
    QTemporaryDir home(base + QStringLiteral("/message_intake_bench-XXXXXX"));
    qputenv("SOFTPHONE_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QApplication app(argc, argv);
    std::printf("databases in %s\n", qPrintable(home.path()));

    MessagesCenterModule::prepareStorage();
    TextTransformer::registerAsTransformer();
    auto badges = std::make_shared<core::BadgesManager>();
    core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
    auto store = std::make_shared<SipSimpleMsgManager>();
    store->allConversations(); // opens, creates and indexes the table
    core::Askable::registerConstValue(store, kMessageCenterKey);
    auto layer = std::make_shared<core::IOLayerImpl>();
    sip::SipMessageChannel::wire(*layer);
    store->initializeIoLayer(layer.get());

    ConversationBuddyListVC list;
    list.resize(400, 700);
    list.show();
    list.afterAppear();

    stack::Endpoint endpoint(stack::EndpointConfig{});
    if (endpoint.start() != stack::Status::Success)
        return 1;
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    stack::TransportInfo transport;
    if (endpoint.createTransport(stack::TransportType::Udp, udp, &transport) != stack::Status::Success)
        return 1;
    stack::AccountConfig account;
    account.id = QStringLiteral("sip:alice@127.0.0.1");
    int index = -1;
    if (endpoint.addAccount(account, true, &index) != stack::Status::Success)
        return 1;
    sip::MessageIntake intake(
        layer, [&endpoint](std::vector<stack::MessageAnswer> answers) { endpoint.answerMessages(std::move(answers)); });
    Listener listener;
    listener.intake = &intake;
    endpoint.setListener(&listener);
    endpoint.deferMessageAnswers(true);

    const long restKb = residentKb();
    Outcome outcome;
    std::thread far([&] {
        outcome = send("bench", transport.port);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    far.join();
    const long burstKb = residentKb();
    // The floor, measured in the same run: the stack alone, each MESSAGE held and answered 200 as
    // soon as it reached the listener, the way the intake answers it, but stored nowhere.
    Answering answering;
    answering.endpoint = &endpoint;
    endpoint.setListener(&answering);
    const Outcome floor = send("floor", transport.port);
    endpoint.setListener(nullptr);
    endpoint.destroy(stack::DestroyMode::Offline);
    // The list's last batch has shown what the store holds.
    QTimer::singleShot(2 * ArrivalBatches<ConversationBuddyListVC>::kBatchMs, &app, &QCoreApplication::quit);
    app.exec();

    const QString storePath = core::SQLiteHelper::getCommonDBLocation() + kSmsDatabase;
    sqlite3* storeDb = core::SQLiteHelper::openDB(storePath, false, false);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(storeDb, "SELECT count(*) FROM sms", -1, &count, nullptr);
    sqlite3_step(count);
    const int stored = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    const double batched = rawStore(home.path() + QStringLiteral("/raw.sql"), storeDb, sip::MessageIntake::kMaxBatch);
    // --batched-only leaves out the row-by-row run, which takes minutes on a disk that syncs slowly.
    bool perRowToo = true;
    for (int i = 1; i < argc; ++i)
        perRowToo = perRowToo && QByteArray(argv[i]) != "--batched-only";
    const double perRow = perRowToo ? rawStore(home.path() + QStringLiteral("/raw1.sql"), storeDb, 1) : 0;

    const double rate = outcome.answered / outcome.seconds;
    std::printf("received through the stack into the store: %d answered 200 (%d otherwise), %d stored, "
                "%d rows shown, %.2f s: %.0f a second\n",
                outcome.answered, outcome.other, stored, list.tableView()->rowCount(), outcome.seconds, rate);
    const double floorRate = floor.answered / floor.seconds;
    std::printf("the stack alone, answering at once:         %d answered 200, %.2f s: %.0f a second; "
                "the intake at %.2f of it\n",
                floor.answered, floor.seconds, floorRate, rate / floorRate);
    std::printf("raw SQLite, a transaction per %d rows:   %.3f s: %.0f a second; ratio %.2f\n",
                sip::MessageIntake::kMaxBatch, batched, stored / batched, outcome.seconds / batched);
    if (perRowToo)
        std::printf("raw SQLite, a transaction per row:        %.3f s: %.0f a second; ratio %.2f\n", perRow,
                    stored / perRow, outcome.seconds / perRow);
    std::printf("resident memory: %ld MB at rest, %ld MB after the burst\n", restKb / 1024, burstKb / 1024);
    std::printf("goal: 1000 a second %s\n", rate >= 1000 ? "met" : "NOT met");
    return outcome.answered == kMessages && stored == kMessages ? 0 : 1;
}
