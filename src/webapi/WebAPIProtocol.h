#pragma once
#include <QString>
#include <memory>

namespace webapi {

class WebAPIDelegateProtocol;
class WebAPIRequest;

// The operator web API client as its callers see it ("webApi.main"). Every operation may be
// called from any thread and returns true; the delegate, which is required, hears on the main thread.
class WebAPIProtocol {
public:
    virtual ~WebAPIProtocol() = default;
    virtual bool startRequest(const std::shared_ptr<WebAPIRequest>& request,
                              const std::shared_ptr<WebAPIDelegateProtocol>& delegate)
        = 0;
    virtual bool startRequestURL(const QString& url, const QString& body,
                                 const std::shared_ptr<WebAPIDelegateProtocol>& delegate)
        = 0;
    virtual bool startRequestURL(const QString& url, const QString& body, qint32 code,
                                 const std::shared_ptr<WebAPIDelegateProtocol>& delegate)
        = 0;
};

} // namespace webapi
