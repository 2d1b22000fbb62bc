#pragma once
#include "webapi/WebAPIDelegateProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace webapi {

class WebAPI;
class WebAPIRequest;

// One started request: holds the request, the caller and the reply bytes until the caller has
// its answer. A child of its HTTP reply, so both go together.
class WebAPIConnectionData : public QObject {
    Q_OBJECT
public:
    WebAPIConnectionData(WebAPI* client, std::shared_ptr<WebAPIRequest> request,
                         std::shared_ptr<WebAPIDelegateProtocol> delegate, QNetworkReply* reply);

    // Answers a request that never reached the network.
    static void failBeforeSending(const std::shared_ptr<WebAPIRequest>& request,
                                  const std::shared_ptr<WebAPIDelegateProtocol>& delegate, const WebAPIError& error);

private:
    void follow(QNetworkReply* reply);
    void onFinished();
    // Sends the request again with a credential; false when the challenge is not answered.
    bool answerChallenge();

    QPointer<WebAPI> m_client;
    std::shared_ptr<WebAPIRequest> m_request;
    std::shared_ptr<WebAPIDelegateProtocol> m_delegate;
    QNetworkReply* m_reply;
    QByteArray m_buffer;
    int m_challenges = 0;
};

} // namespace webapi
