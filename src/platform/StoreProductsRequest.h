#pragma once
// Asks the store which of a set of product identifiers it sells. The answer (or the failure)
// comes later, once, on the main thread; a cancelled or destroyed request answers nothing.
#include "platform/StoreProduct.h"

#include <QSet>
#include <QString>
#include <memory>

namespace platform {

class LocalStore;
class StoreProductsRequest;

class StoreProductsRequestDelegate {
public:
    virtual ~StoreProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(StoreProductsRequest& request, const StoreProductsResponse& response)
        = 0;
    virtual void requestDidFailWithError(StoreProductsRequest& request, const QString& error) = 0;
    virtual void requestDidFinish(StoreProductsRequest& request) { (void)request; }
};

class StoreProductsRequest : public std::enable_shared_from_this<StoreProductsRequest> {
public:
    StoreProductsRequest(std::shared_ptr<LocalStore> store, QSet<QString> identifiers);

    QSet<QString> productIdentifiers() const { return identifiers_; }
    void setDelegate(std::weak_ptr<StoreProductsRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    void start();
    void cancel() { cancelled_ = true; }

private:
    void answer();

    std::shared_ptr<LocalStore> store_;
    QSet<QString> identifiers_;
    std::weak_ptr<StoreProductsRequestDelegate> delegate_;
    bool cancelled_ = false;
};

} // namespace platform
