#pragma once
// What the operator's sign-up web page and its paid sign-up return: result blocks found by plain
// text search in page bodies, the store product of a paid sign-up, and the new account's set-up.
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace accounts {
class Member;
class MembersManager;
} // namespace accounts

namespace operator_services {

// The text between the first `open` and the first `close` after it; nothing when either is missing.
std::optional<QString> textBetween(const QString& text, const QString& open, const QString& close);

struct SignupPageResult {
    enum Kind { None, Transaction, InAppPurchase };
    Kind kind = None;
    // The text inside the result block.
    QString block;
};
// A "<transaction>" block wins over an "<inapppurchase>" one; a block without its closing tag is
// no result.
SignupPageResult signupPageResult(const QString& body);

struct SignupTransaction {
    bool approved = false;
    QString login;
    QString password;
};
SignupTransaction readSignupTransaction(const QString& block);

struct SignupPurchase {
    QString transactionId;
    QString productType;
    QString productId;
    bool complete() const { return !productType.isEmpty() && !productId.isEmpty(); }
};
SignupPurchase readSignupPurchase(const QString& block);
// The price in whole units with the cents dropped, as the store's product ids name it: 499 gives
// "4.00", 1250 gives "12.00".
QString signupPriceText(const QString& productId);
// "<bundle id>.<product type>.<price text>".
QString signupProductIdentifier(const QString& bundleIdentifier, const SignupPurchase& purchase);

struct SignupPaymentReply {
    enum Kind {
        // No "<Status>…</Status>": the sign-up failed.
        NoStatus,
        // Status 0 with "<Data>": the new account's credentials.
        Created,
        // Status 0 without "<Data>".
        NoData,
        // Any other status: the operator's message.
        Refused
    };
    Kind kind = NoStatus;
    QString username;
    QString password;
    QString message;
};
SignupPaymentReply readSignupPaymentReply(const QString& text);

// Results count only from https pages of the sign-up page's own origin.
bool isSignupOrigin(const QUrl& page, const QUrl& signupPage);
// The address as logged: no query, no fragment, no user information.
QString loggableSignupUrl(const QUrl& url);

// A new account from the template with the login and password, added, enabled and made the
// default; null when the manager gives no new account.
std::shared_ptr<accounts::Member> setupAccountForUser(accounts::MembersManager& manager, const QString& login,
                                                      const QString& password);

} // namespace operator_services
