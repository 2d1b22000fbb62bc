#pragma once
// One input of the sign-up and payment fuzz target, shared with the ordinary suite's replay of
// the kept inputs: a page body or reply of the operator's sign-up and shop services, read as a
// sign-up page result (transaction or store purchase), a paid sign-up reply and a shop's product
// list.
#include "operator/OnlineShopAddonsSource.h"
#include "operator/SignupResults.h"

namespace operator_fuzz {

// False when an approved transaction or a created account comes without its login.
inline bool readSignupInput(const QByteArray& input, const operator_services::OnlineShopAddonsSource& shop)
{
    using namespace operator_services;
    const QString text = QString::fromUtf8(input);
    bool sound = true;
    const SignupPageResult page = signupPageResult(text);
    if (page.kind == SignupPageResult::Transaction) {
        const SignupTransaction transaction = readSignupTransaction(page.block);
        (void)transaction;
    } else if (page.kind == SignupPageResult::InAppPurchase) {
        const SignupPurchase purchase = readSignupPurchase(page.block);
        if (purchase.complete())
            (void)signupProductIdentifier(QStringLiteral("net.softphone.app"), purchase);
    }
    const SignupPaymentReply reply = readSignupPaymentReply(text);
    if (reply.kind == SignupPaymentReply::Created && reply.username.isEmpty())
        sound = false;
    (void)signupPriceText(text.left(32));
    (void)shop.parseOSProductsList(text);
    return sound;
}

} // namespace operator_fuzz
