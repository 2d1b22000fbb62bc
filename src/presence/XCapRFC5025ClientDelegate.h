#pragma once
// Hears how the users-list requests of an account's XCAP client ended, on the main thread.
#include <QVariant>
#include <memory>

namespace accounts {
class Member;
}

namespace presence {

class XCapRFC5025ClientDelegate {
public:
    virtual ~XCapRFC5025ClientDelegate() = default;
    // The reply body (a QByteArray), or on failure a map with "error" (and "status" when one came).
    virtual void onRemoteUserListFetched(const QVariant& bodyOrError, const std::shared_ptr<accounts::Member>& account)
        = 0;
    virtual void onRemoteUserListSent(bool ok, const std::shared_ptr<accounts::Member>& account) = 0;
};

} // namespace presence
