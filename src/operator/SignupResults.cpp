#include "operator/SignupResults.h"

#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"

namespace operator_services {

std::optional<QString> textBetween(const QString& text, const QString& open, const QString& close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    if (end < 0)
        return std::nullopt;
    return text.mid(from, end - from);
}

namespace {
QString element(const QString& block, const char* name)
{
    const QString tag = QString::fromLatin1(name);
    return textBetween(block, QLatin1Char('<') + tag + QLatin1Char('>'), QStringLiteral("</") + tag + QLatin1Char('>'))
        .value_or(QString())
        .trimmed();
}
} // namespace

SignupPageResult signupPageResult(const QString& body)
{
    if (body.contains(QLatin1String("<transaction>"))) {
        if (auto block = textBetween(body, QStringLiteral("<transaction>"), QStringLiteral("</transaction>")))
            return {SignupPageResult::Transaction, *block};
        LOGW("Sign-up page holds a transaction without its end; no result taken");
        return {};
    }
    if (body.contains(QLatin1String("<inapppurchase>"))) {
        if (auto block = textBetween(body, QStringLiteral("<inapppurchase>"), QStringLiteral("</inapppurchase>")))
            return {SignupPageResult::InAppPurchase, *block};
        LOGW("Sign-up page holds a purchase without its end; no result taken");
    }
    return {};
}

SignupTransaction readSignupTransaction(const QString& block)
{
    SignupTransaction result;
    result.approved = element(block, "status") == QLatin1String("approved");
    result.login = element(block, "login");
    result.password = element(block, "password");
    // An approval without credentials cannot make an account.
    if (result.login.isEmpty() || result.password.isEmpty())
        result.approved = false;
    return result;
}

SignupPurchase readSignupPurchase(const QString& block)
{
    return {element(block, "transactionid"), element(block, "producttype"), element(block, "productid")};
}

QString signupPriceText(const QString& productId)
{
    const qint64 hundredths = productId.trimmed().toLongLong();
    return QString::asprintf("%.2f", double(hundredths / 100));
}

QString signupProductIdentifier(const QString& bundleIdentifier, const SignupPurchase& purchase)
{
    return bundleIdentifier + QLatin1Char('.') + purchase.productType + QLatin1Char('.')
        + signupPriceText(purchase.productId);
}

SignupPaymentReply readSignupPaymentReply(const QString& text)
{
    SignupPaymentReply reply;
    const auto status = textBetween(text, QStringLiteral("<Status>"), QStringLiteral("</Status>"));
    if (!status)
        return reply;
    if (status->trimmed() == QLatin1String("0")) {
        const auto data = textBetween(text, QStringLiteral("<Data>"), QStringLiteral("</Data>"));
        if (!data) {
            reply.kind = SignupPaymentReply::NoData;
            return reply;
        }
        reply.username = element(*data, "username");
        reply.password = element(*data, "password");
        reply.kind = reply.username.isEmpty() || reply.password.isEmpty() ? SignupPaymentReply::NoData
                                                                          : SignupPaymentReply::Created;
        return reply;
    }
    reply.kind = SignupPaymentReply::Refused;
    reply.message = element(text, "Message");
    return reply;
}

bool isSignupOrigin(const QUrl& page, const QUrl& signupPage)
{
    return page.scheme() == QLatin1String("https") && signupPage.scheme() == QLatin1String("https")
        && !page.host().isEmpty() && page.host().compare(signupPage.host(), Qt::CaseInsensitive) == 0
        && page.port(443) == signupPage.port(443);
}

QString loggableSignupUrl(const QUrl& url) { return core::loggableUrl(url); }

std::shared_ptr<accounts::Member> setupAccountForUser(accounts::MembersManager& manager, const QString& login,
                                                      const QString& password)
{
    auto account = manager.requestEmptyAccount();
    if (!account) {
        LOGE("No new account could be made for the sign-up");
        return nullptr;
    }
    account->setValueForKey(login, QStringLiteral("username"));
    account->setValueForKey(password, QStringLiteral("password"));
    manager.addAccount(account);
    manager.accountEnabledChanged(account->uid(), true);
    manager.setDefaultAccount(account);
    LOGI("Signed-up account %d added, enabled and default", account->uid());
    return account;
}

} // namespace operator_services
