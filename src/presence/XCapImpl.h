#pragma once
// The XCAP client of presence mode 2: single entries of the user's three resource lists in the
// "index" document ("rcs", "rcs_blockedcontacts", "rcs_revokedcontacts") are put and deleted, and
// the user's OMA XCAP directory fetched, below the root `xCapRoot` (the "xCapRoot" setting). Every
// request runs to its end on the serial queue "xCap queue", in the order of the calls; work queued
// there behind them starts only after they finished. Basic credentials go out with the first
// request, over https only (plain http only to this machine).
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace accounts {
class MemberProtocol;
}

namespace presence {

class XCapQueue;

class XCapImpl {
public:
    XCapImpl() = delete;
    // On "xCap queue": whether the server took the request (a 2xx status; for a DELETE also 404,
    // the entry being absent as asked).
    using Done = std::function<void(bool ok)>;

    static XCapQueue& dispatchQueue();
    static std::optional<QString> xCapMap(int type);
    // The XCAP user identifier: "sip:+USER@DOMAIN", without a second "+".
    static QString buildUserFrom(const accounts::MemberProtocol& account);

    // The setting unless overridden; ends with "/".
    static QString xCapRoot();
    // An empty root goes back to the setting.
    static void setXCapRoot(const QString& root);

    static void putFrom(const accounts::MemberProtocol& account);
    static void putFrom(const accounts::MemberProtocol& account, const QString& contact, int type, Done done = {});
    static void deleteFrom(const accounts::MemberProtocol& account, int type);
    // From "rcs_revokedcontacts", then from "rcs_blockedcontacts".
    static void deleteFrom(const accounts::MemberProtocol& account, const QString& contact);
    static void deleteFrom(const accounts::MemberProtocol& account, const QString& contact, int type, Done done = {});
    static void getFor(const accounts::MemberProtocol& account);

    // Nothing for a list, user or contact that cannot stand in a node selector.
    static std::optional<QUrl> elementUrl(const QString& root, const QString& xui, const QString& list,
                                          const QString& contact);
    static QByteArray entryBody(const QString& contact);

private:
    static void queueElement(const QByteArray& method, const accounts::MemberProtocol& account, const QString& contact,
                             int type, Done done);
};

} // namespace presence
