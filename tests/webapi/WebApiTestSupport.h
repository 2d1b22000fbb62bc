/*
 * Test doubles for the web client: an account backed by a map, and a delegate that writes down
 * each callback. The delegate turns its four callbacks into one list of Answer records, so a test
 * can compare a kind string instead of implementing the protocol itself. A test passes the
 * delegate to a client, calls waitFor, and then reads the list.
 */
#pragma once
#include "core/AccountValues.h"
#include "webapi/WebAPIDelegateProtocol.h"
#include "webapi/WebAPIRequest.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QThread>
#include <QVariantMap>
#include <QtTest/QTest>

namespace webapi_test {

// An account record as far as the device headers read it.
class FakeAccount : public QObject, public core::AccountValues {
    Q_OBJECT
public:
    explicit FakeAccount(QVariantMap values)
        : values(std::move(values))
    {
    }
    // A key that is not in the map gives an invalid QVariant, which keeps a missing value distinct
    // from an empty string.
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    QVariantMap values;
};

struct Answer {
    QString kind; // "communicationError", "ok", "error", "result"
    // The reply body, or the error's description for a communication error.
    QString text;
    // Filled only for a communication error; the other kinds leave it default-constructed.
    webapi::WebAPIError error;
    std::shared_ptr<webapi::WebAPIRequest> request;
    bool onMainThread = false;
};

class RecordingDelegate : public webapi::WebAPIDelegateProtocol {
public:
    void onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                     const webapi::WebAPIError& error) override
    {
        record({QStringLiteral("communicationError"), error.description, error, request});
    }
    void onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override
    {
        record({QStringLiteral("ok"), reply, {}, request});
    }
    void onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override
    {
        record({QStringLiteral("error"), reply, {}, request});
    }
    void onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override
    {
        record({QStringLiteral("result"), reply, {}, request});
    }

    // Waits for that many answers, then a little longer so that a surplus one would show.
    bool waitFor(int count, int timeoutMs = 5000)
    {
        // Waits by processing events, so callbacks queued for the calling thread can run
        // meanwhile. Returns early once enough answers are there, and gives false on a timeout.
        const bool arrived = QTest::qWaitFor([&] { return answers.size() >= count; }, timeoutMs);
        QTest::qWait(50);
        return arrived;
    }

    QList<Answer> answers;

private:
    void record(Answer answer)
    {
        // Taken here, inside the callback, because the thread cannot be told afterwards from the
        // stored record.
        answer.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        answers << answer;
    }
};

} // namespace webapi_test
