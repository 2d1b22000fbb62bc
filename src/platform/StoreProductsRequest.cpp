/*
 * Answers a product lookup from the local store, but through the application's event queue, so the
 * delegate is not called from within start().
 */
#include "platform/StoreProductsRequest.h"

#include "platform/LocalStore.h"

#include <QCoreApplication>

namespace platform {

StoreProductsRequest::StoreProductsRequest(std::shared_ptr<LocalStore> store, QSet<QString> identifiers)
    : store_(std::move(store))
    , identifiers_(std::move(identifiers))
{
}

void StoreProductsRequest::start()
{
    cancelled_ = false;
    // Holds the request weakly: one destroyed before the event runs answers nothing, and the lock
    // keeps a living one through answer().
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->answer();
        },
        Qt::QueuedConnection);
}

void StoreProductsRequest::answer()
{
    // Held for the whole answer, so the delegate outlives both calls below.
    const auto delegate = delegate_.lock();
    if (cancelled_ || !delegate)
        return;
    const QString error = store_ ? store_->requestError() : QStringLiteral("No store");
    if (!error.isEmpty()) {
        delegate->requestDidFailWithError(*this, error);
        return;
    }
    delegate->productsRequestDidReceiveResponse(*this, store_->lookup(identifiers_));
    delegate->requestDidFinish(*this);
}

} // namespace platform
