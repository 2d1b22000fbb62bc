/*
 * Follows one HTTP reply to its end and turns the outcome into a single delegate call. Bytes
 * gather in a buffer until the reply finishes; a 401 may then be answered once with a credential,
 * which swaps in a new reply and starts the gathering again. Otherwise the HTTP status is judged
 * first, then the transfer error, then the encoding, and last the text itself. The object belongs
 * to its current reply, so it has to move to the new one before the old one is deleted.
 */
#include "webapi/WebAPIConnectionData.h"

#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/ReplyLimits.h"
#include "webapi/WebAPI.h"
#include "webapi/WebAPIRequest.h"
#include "webapi/WebApiHelper.h"

#include <QNetworkReply>
#include <QStringDecoder>

#include <optional>

namespace webapi {

namespace {

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error instead of being held
    // back for a next call. Empty input is valid and gives an empty text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void classify(WebAPIDelegateProtocol& delegate, const std::shared_ptr<WebAPIRequest>& request, const QString& text)
{
    // Length and first character decide, the rest is not looked at: "200" is OK, "404" and "503"
    // are errors, while "302", an empty text or "200" with a line break after it goes out as a
    // plain result.
    if (text.size() == 3 && text.front() == QLatin1Char('2'))
        delegate.onRequestEndWithOK(request, text);
    else if (text.size() == 3 && (text.front() == QLatin1Char('4') || text.front() == QLatin1Char('5')))
        delegate.onRequestEndWithError(request, text);
    else
        delegate.onRequestEndWithResult(request, text);
}

// True when one of the challenges names the Basic scheme.
bool offersBasic(const QByteArray& challenges)
{
    // One header can list several schemes: in "Digest realm=x, Basic realm=y" the second part
    // matches.
    for (const QByteArray& part : challenges.split(','))
        if (part.trimmed().toLower().startsWith("basic"))
            return true;
    return false;
}

} // namespace

WebAPIConnectionData::WebAPIConnectionData(WebAPI* client, std::shared_ptr<WebAPIRequest> request,
                                           std::shared_ptr<WebAPIDelegateProtocol> delegate, QNetworkReply* reply)
    : m_client(client)
    , m_request(std::move(request))
    , m_delegate(std::move(delegate))
    , m_reply(nullptr)
{
    // A request with its own credential has sent it already: that was its one answer.
    m_challenges = m_request->hasCredential() ? 1 : 0;
    // The reply member is still null at this point, so follow() has no earlier reply to release.
    follow(reply);
}

void WebAPIConnectionData::follow(QNetworkReply* reply)
{
    // On a resend the old reply is cut off first, so that none of its late signals reach the
    // buffer or onFinished() again.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
    m_reply = reply;
    m_buffer.clear();
    // Moves this object away from the old reply, whose deferred deletion would otherwise take it
    // along as a child.
    setParent(reply);
    // New headers, such as those after a redirect, start a new body; bytes gathered before them
    // are not part of the final reply.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { m_buffer.clear(); });
    platform::capReply(reply);
    connect(reply, &QNetworkReply::readyRead, this, [this] { m_buffer += m_reply->readAll(); });
    connect(reply, &QNetworkReply::finished, this, &WebAPIConnectionData::onFinished);
}

void WebAPIConnectionData::failBeforeSending(const std::shared_ptr<WebAPIRequest>& request,
                                             const std::shared_ptr<WebAPIDelegateProtocol>& delegate,
                                             const WebAPIError& error)
{
    LOGE("WEBAPI error for code %d: %@", request->code(), error.description);
    delegate->onRequestCommunicationError(request, error);
}

bool WebAPIConnectionData::answerChallenge()
{
    const QByteArray challenge = m_reply->rawHeader("WWW-Authenticate");
    if (challenge.isEmpty())
        return false;
    const qint32 code = m_request->code();
    // After a redirect this is the address that actually sent the challenge, so the checks below
    // judge that host and not the one first asked.
    const QUrl url = m_reply->url();
    // Counted before the other checks. Without an own credential the count starts at 0, so the
    // first 401 makes it 1 and may be answered, and the second makes it 2 and is refused. With an
    // own credential it starts at 1, so the first 401 is already final.
    if (++m_challenges > 1) {
        LOGW("WEBAPI credential refused by %@ for code %d, not answered again", url.host(), code);
        return false;
    }
    if (!offersBasic(challenge)) {
        LOGW("WEBAPI challenge of %@ for code %d not answered: no Basic scheme offered", url.host(), code);
        return false;
    }
    // The pointer turns null when the client is destroyed; testing it here covers the uses of the
    // client further down.
    if (!m_client || !m_client->mayCarryCredential(url)) {
        LOGW("WEBAPI challenge of %@ for code %d not answered over plain HTTP", url.host(), code);
        return false;
    }
    const WebAPIConfig& config = m_client->config();
    if (!m_client->isOperatorHost(url.host()) || config.credentialUser.isEmpty()) {
        LOGW("WEBAPI challenge of %@ for code %d not answered: not an operator host", url.host(), code);
        return false;
    }
    // Copying the old request keeps its headers and time-out. This must happen before follow(),
    // which gives the old reply up for deletion.
    QNetworkRequest retry = m_reply->request();
    retry.setUrl(url);
    WebApiHelper::addAuthHeaders(retry, config.credentialUser, config.credentialPassword);
    retry.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    follow(m_client->send(*m_request, retry));
    return true;
}

void WebAPIConnectionData::onFinished()
{
    // Picks up bytes that arrived without a readyRead of their own.
    m_buffer += m_reply->readAll();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transfer that never got an HTTP response has no status; the 0 lets it pass the status
    // checks and reach the error check.
    const int httpStatus = status.isValid() ? status.toInt() : 0;
    // When the challenge was answered, m_reply is already the new reply and must be left alone;
    // its own finish brings control back here.
    if (httpStatus == 401 && answerChallenge())
        return;
    // Whatever happens below, this reply and its connection end here.
    disconnect(m_reply, nullptr, this, nullptr);
    // Deletion waits for the event loop, so the reply and this object, its child, stay usable for
    // the rest of the method.
    m_reply->deleteLater();
    const qint32 code = m_request->code();

    // Must come before the error check, because Qt also sets an error for these statuses and the
    // service's answer would be reported as a communication failure. A body that is not UTF-8
    // still counts as an error reply, with empty text.
    if (httpStatus >= 400) {
        const std::optional<QString> text = decodeUtf8(m_buffer);
        if (!text)
            LOGE("WEBAPI reply for code %d is not UTF-8 (%d bytes)", code, int(m_buffer.size()));
        LOGI("httpanswer: %@ length of data %d for code %d", text.value_or(QString()), int(m_buffer.size()), code);
        LOGE("WEBAPI error for code %d: HTTP status %d", code, httpStatus);
        m_delegate->onRequestEndWithError(m_request, text.value_or(QString()));
        return;
    }
    // Also reached under a status such as 200 when the transfer broke off midway, so a partial
    // body is never classified.
    if (m_reply->error() != QNetworkReply::NoError) {
        // The client cancels nothing itself: a cancelled transfer is its time-out.
        const bool timedOut
            = m_reply->error() == QNetworkReply::OperationCanceledError && m_client && !platform::replyOverCap(m_reply);
        const WebAPIError error{int(m_reply->error()),
                                timedOut ? core::format("no answer within %d ms", m_client->config().timeoutMs)
                                         : core::loggableText(platform::replyError(m_reply))};
        LOGE("WEBAPI error for code %d: %@", code, error.description);
        m_delegate->onRequestCommunicationError(m_request, error);
        return;
    }
    // Under a successful status the text is the answer itself, so unreadable bytes mean a
    // communication error here, unlike in the HTTP error branch above.
    const std::optional<QString> text = decodeUtf8(m_buffer);
    if (!text) {
        const WebAPIError error{int(QNetworkReply::ProtocolFailure),
                                core::format("reply is not UTF-8 (%d bytes)", int(m_buffer.size()))};
        LOGE("WEBAPI error for code %d: %@", code, error.description);
        m_delegate->onRequestCommunicationError(m_request, error);
        return;
    }
    LOGI("httpanswer: %@ length of data %d for code %d", *text, int(m_buffer.size()), code);
    classify(*m_delegate, m_request, *text);
}

} // namespace webapi
