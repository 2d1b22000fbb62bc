#pragma once
// The HTTP requests of the caller-ID portal, the callback service and the access-number lists:
// https with the platform's certificate checks, plain http only towards this machine (the test
// servers), replies taken only with a 2xx status and one of the content types of the request,
// within a time-out and a size cap.
#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace calling {

struct ServiceReply {
    bool ok = false;
    int status = 0;
    QString contentType;
    QByteArray body;
    // What failed, for the log; never holds a credential.
    QString error;
};

class ServiceHttp {
public:
    ServiceHttp() = delete;

    // https anywhere; http only for 127.0.0.1, ::1 and localhost.
    static bool isAllowedUrl(const QUrl& url);

    using Done = std::function<void(const ServiceReply&)>;
    // The completion runs on the main thread; a refused address completes at once with an error.
    static void send(const QByteArray& method, QNetworkRequest request, const QByteArray& body,
                     const QStringList& acceptedTypes, Done done, int timeoutMs = 60000);

    // Lists of access numbers and portal answers are a few kilobytes.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    static const QStringList jsonTypes;
    static const QStringList xmlTypes;

    static QNetworkAccessManager& network();
};

} // namespace calling
