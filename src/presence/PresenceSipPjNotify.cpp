/*
 * Picks presence NOTIFYs out of the engine's packets, cuts their bodies into XML documents and
 * feeds these to the parser. checkIfCanProcess judges the raw packet; packetArrived then takes the
 * type and body from the packet's dictionary and queues the reading on the worker. The parsing
 * helpers are static and share no changing state, while xmlParser is fed from the worker thread.
 */
#include "presence/PresenceSipPjNotify.h"

#include "core/Log.h"
#include "core/RunLoopingThread.h"

#include <QRegularExpression>

namespace presence {

PresenceSipPjNotify::PresenceSipPjNotify(SipXMLParser::Report report, SipXMLParser::UserDomain userDomain)
    : xmlParser(std::move(report), std::move(userDomain))
    , worker(std::make_unique<core::RunLoopingThread>(QStringLiteral("presence.notify")))
{
    // Set before the worker starts, so that no body is read without it.
    xmlParser.setForceAccountDomain(true);
    worker->start();
}

// Queued readings use xmlParser through this, so the thread has to be finished before the members
// are destroyed.
PresenceSipPjNotify::~PresenceSipPjNotify()
{
    worker->setQuit(true);
    worker->stopLoop();
    worker->wait();
}

// Queues an empty call behind the bodies already waiting and blocks until it has run. On the
// worker itself that would be a wait for itself, so there it returns at once.
void PresenceSipPjNotify::drain()
{
    if (QThread::currentThread() != worker.get())
        QMetaObject::invokeMethod(
            worker->context(), [] {}, Qt::BlockingQueuedConnection);
}

QString PresenceSipPjNotify::searchHeader(const QString& name, const QString& text)
{
    // At a line's start only: a header value that names another header is no header.
    const QString key = name + QLatin1Char(':');
    qsizetype at = text.startsWith(key) ? 0 : -1;
    if (at < 0) {
        at = text.indexOf(QLatin1Char('\n') + key);
        if (at < 0)
            return {};
        // Steps over the line feed, so that at points to the name's first letter in both cases.
        ++at;
    }
    // The extra 1 is the colon: for "Content-Type" the value starts 13 characters after at.
    const qsizetype start = at + name.size() + 1;
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    QString value = text.mid(start, end - start);
    qsizetype left = 0, right = value.size();
    while (left < right && (value[left] == QLatin1Char(' ') || value[left] == QLatin1Char('\t')))
        ++left;
    while (right > left && (value[right - 1] == QLatin1Char(' ') || value[right - 1] == QLatin1Char('\t')))
        --right;
    return value.mid(left, right - left);
}

QString PresenceSipPjNotify::boundaryOf(const QString& contentType)
{
    // RFC 2046 allows the boundary unquoted.
    static const QRegularExpression re(QStringLiteral("boundary\\s*=\\s*(?:\"([^\"]*)\"|([^;\\s]*))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(contentType);
    if (!match.hasMatch())
        return {};
    // Group 1 is the quoted form, group 2 the bare one: boundary="a b" gives a b, and
    // boundary=ab;type=x gives ab. Empty quotes fall through to group 2, which is then empty too.
    return match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2);
}

QStringList PresenceSipPjNotify::parseMultipart(const QString& body, const QString& boundary)
{
    QStringList parts;
    if (boundary.isEmpty())
        return parts;
    for (const QString& piece : body.split(QStringLiteral("--") + boundary)) {
        // The closing delimiter "--b--", split at "--b", leaves the piece "--", which is no part.
        if (piece.trimmed() == QLatin1String("--"))
            continue;
        // Cutting here drops the part's own headers. A part without an XML declaration is logged
        // and the others are still read.
        const qsizetype xml = piece.indexOf(QLatin1String("<?xml"));
        if (xml >= 0)
            parts << piece.mid(xml);
        else
            LOGE("Ignoring, missformated content: %@", piece);
    }
    return parts;
}

QStringList PresenceSipPjNotify::documentsOf(const QString& contentType, const QString& body)
{
    if (contentType.contains(QLatin1String("multipart/related"))
        || contentType.contains(QLatin1String("multipart/mixed"))) {
        const QString boundary = boundaryOf(contentType);
        // parseMultipart would give an empty list for this as well; here the unusable type is
        // logged.
        if (boundary.isEmpty()) {
            LOGE("multipart presence NOTIFY without a boundary, ignored: %@", contentType);
            return {};
        }
        return parseMultipart(body, boundary);
    }
    return {body};
}

bool PresenceSipPjNotify::checkIfCanProcess(const QString& method, const QByteArray& rawPacket, int, const QVariantMap&)
{
    if (method != QLatin1String("NOTIFY"))
        return false;
    const QString raw = QString::fromUtf8(rawPacket);
    // A packet without the long header name is let through, since packetArrived also looks for the
    // short form "c:" and turns the packet down if it finds neither.
    if (!raw.contains(QLatin1String("Content-Type:")))
        return true;
    const QString type = searchHeader(QStringLiteral("Content-Type"), raw);
    // Looks anywhere in the value, because a multipart type names its content in a parameter, as
    // in multipart/related;type="application/rlmi+xml". A multipart that names neither type is
    // left alone.
    return type.contains(QLatin1String("application/rlmi+xml")) || type.contains(QLatin1String("application/pidf+xml"));
}

bool PresenceSipPjNotify::packetArrived(const QByteArray&, const QString&, int pjsipAccId,
                                        const QVariantMap& packetDictionary)
{
    const QString header = packetDictionary.value(QStringLiteral("header")).toString();
    QString type = searchHeader(QStringLiteral("Content-Type"), header);
    if (type.isEmpty())
        type = searchHeader(QStringLiteral("c"), header);
    if (type.isEmpty())
        return false;
    const QString body = packetDictionary.value(QStringLiteral("body")).toString();
    // The type, body and account index are copied into the call, because it runs after this method
    // has returned.
    QMetaObject::invokeMethod(
        worker->context(),
        [this, type, body, pjsipAccId] {
            for (const QString& document : documentsOf(type, body))
                xmlParser.unparse(document.toUtf8(), pjsipAccId);
        },
        Qt::QueuedConnection);
    // Means taken over, not read: what the parser makes of the body comes too late to change this
    // answer.
    return true;
}

} // namespace presence
