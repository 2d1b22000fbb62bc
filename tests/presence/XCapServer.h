#pragma once
// The test HTTP server acting as an XCAP server: whole documents are stored by PUT and given back
// by GET; element PUTs and DELETEs of resource-list entries change the lists they select. Every
// request may have to carry a Basic credential; a path can be made to fail with a status.
#include "presence/XCapImpl.h"
#include "presence/XCapQueue.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <memory>

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

namespace presence_tests {

struct XCapServer {
    testing_support::OperatorHttpServer http;
    QHash<QString, QByteArray> documents; // by decoded path
    QMap<QString, QStringList> lists; // element writes: list name to entry URIs
    QString user, password;
    QHash<QString, int> failures; // by method + " " + decoded path, or method alone
    int delayMs = 0;

    bool start()
    {
        http.setDefaultResponder([this](const testing_support::RecordedRequest& r) { return answer(r); });
        return http.start();
    }

    testing_support::CannedAnswer answer(const testing_support::RecordedRequest& r)
    {
        using testing_support::CannedAnswer;
        CannedAnswer out;
        out.delayMs = delayMs;
        out.basicUser = user;
        out.basicPassword = password;
        const QString method = QString::fromLatin1(r.method);
        if (const int status = failures.value(method + QLatin1Char(' ') + r.path, failures.value(method))) {
            out.status = status;
            out.body = "<error/>";
            out.headers = {{"Content-Type", "application/xml"}};
            return out;
        }
        static const QRegularExpression element(
            QStringLiteral("/~~/resource-lists/list\\[@name=\"([^\"]*)\"\\]/entry\\[@uri=\"([^\"]*)\"\\]$"));
        const auto match = element.match(r.path);
        if (match.hasMatch()) {
            QStringList& list = lists[match.captured(1)];
            const QString uri = match.captured(2);
            if (r.method == "PUT") {
                out.status = list.contains(uri) ? 200 : 201;
                if (!list.contains(uri))
                    list << uri;
            } else if (r.method == "DELETE") {
                out.status = list.removeAll(uri) ? 200 : 404;
            }
            return out;
        }
        if (r.method == "PUT") {
            out.status = documents.contains(r.path) ? 200 : 201;
            documents.insert(r.path, r.body);
        } else if (r.method == "GET" && documents.contains(r.path)) {
            out.body = documents.value(r.path);
            out.headers = {{"Content-Type", "application/resource-lists+xml"}};
        } else {
            out.status = 404;
        }
        return out;
    }
};

// Runs the main loop (the server lives there) until the condition holds or the time is over.
template <class Pred> bool waitFor(Pred pred, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Until "xCap queue" has done everything it was given, then the main-thread work it left.
inline bool drainQueue(int timeoutMs = 20000)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    presence::XCapImpl::dispatchQueue().async([done] { *done = true; });
    const bool drained = waitFor([&] { return done->load(); }, timeoutMs);
    EXPECT_TRUE(testing_support::drainEvents());
    return drained;
}

} // namespace presence_tests
