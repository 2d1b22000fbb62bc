#pragma once
#include <QString>
#include <memory>

namespace webapi {

class WebAPIRequest;

// Why a request got no reply of the service: `code` is the HTTP client's error number
// (QNetworkReply::NetworkError), `description` its text.
struct WebAPIError {
    int code = 0;
    QString description;
};

// The caller of a request: exactly one of these is called per started request, on the main thread.
class WebAPIDelegateProtocol {
public:
    virtual ~WebAPIDelegateProtocol() = default;
    // No reply: no network, time-out, host not found, certificate or credential refused.
    virtual void onRequestCommunicationError(const std::shared_ptr<WebAPIRequest>& request, const WebAPIError& error)
        = 0;
    // A reply of 3 characters beginning with "2" under a successful HTTP status.
    virtual void onRequestEndWithOK(const std::shared_ptr<WebAPIRequest>& request, const QString& reply) = 0;
    // A reply of 3 characters beginning with "4" or "5", or any reply under an HTTP error status.
    virtual void onRequestEndWithError(const std::shared_ptr<WebAPIRequest>& request, const QString& reply) = 0;
    // Any other reply.
    virtual void onRequestEndWithResult(const std::shared_ptr<WebAPIRequest>& request, const QString& reply) = 0;
};

} // namespace webapi
