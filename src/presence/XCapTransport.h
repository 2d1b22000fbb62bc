#pragma once
// What the XCAP clients share: which addresses they may talk to (https; plain http only to this
// machine, where the test servers run), the reply types they take as XML, and the checks that keep
// a contact URI from changing the meaning of a node selector.
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace presence::xcap {

bool isAllowedUrl(const QUrl& url);
// Whether a reply body, when there is one, is XML of an accepted type; `why` says what is wrong.
bool isXmlReply(const QString& contentType, const QByteArray& body, QString* why);
extern const QStringList xmlReplyTypes;

// Percent-encodes a URL string: non-ASCII, control characters, space and "#%<>[\]^`{|} (the
// characters a URL may not hold as they are), leaving ":", "@", "/", "~", "=", "+" and ";".
QString escapedUrlString(const QString& text);
// False for text that could end a quoted node-selector value early: double quotes, brackets,
// control characters.
bool isSafeSelectorValue(const QString& text);

struct Reply {
    bool transportOk = false;
    int status = 0;
    QString contentType;
    QByteArray body;
    // What failed, for the log; never holds a credential.
    QString error;
    bool success() const { return transportOk && status >= 200 && status <= 299; }
};

// The request as the clients send it: no redirects followed, a transfer time-out.
QNetworkRequest requestFor(const QUrl& url, int timeoutMs);
// The outcome of a finished reply.
Reply replyOf(QNetworkReply& reply);
// Runs one request to its end in a local event loop of the calling thread.
Reply runBlocking(QNetworkAccessManager& network, const QByteArray& method, const QNetworkRequest& request,
                  const QByteArray& body);

} // namespace presence::xcap
