/*
 * Bounds a network request in time and its reply in size. The cap, and the fact that it was
 * passed, are kept as dynamic properties on the reply itself, so replyError can explain an abort
 * later without a table of replies.
 */
#include "platform/ReplyLimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace platform {

namespace {

const char* const kOverCap = "softphone.replyOverCap";
const char* const kCap = "softphone.replyCap";

void cut(QNetworkReply* reply)
{
    if (reply->property(kOverCap).toBool())
        return;
    // Marked before the abort, since abort() emits finished and a slot on that signal may already
    // ask replyOverCap.
    reply->setProperty(kOverCap, true);
    reply->abort();
}

} // namespace

void limitRequest(QNetworkRequest& request, int timeoutMs)
{
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(timeoutMs);
}

void capReply(QNetworkReply* reply, qint64 maxBytes)
{
    if (!reply)
        return;
    reply->setProperty(kCap, maxBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > maxBytes)
            cut(reply);
    });
    // Covers a reply that announces no length or sends more than it announced.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            cut(reply);
    });
}

bool replyOverCap(const QNetworkReply* reply) { return reply && reply->property(kOverCap).toBool(); }

QString replyError(const QNetworkReply* reply)
{
    if (!reply)
        return {};
    if (replyOverCap(reply))
        return QStringLiteral("reply larger than %1 bytes").arg(reply->property(kCap).toLongLong());
    return reply->errorString();
}

} // namespace platform
