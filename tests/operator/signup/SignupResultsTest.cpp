/*
 * Feeds hand-written page texts and payment replies to the sign-up readers and compares what they
 * pull out. The readers form a chain: signupPageResult finds the block in a page,
 * readSignupTransaction or readSignupPurchase reads its fields, and signupProductIdentifier builds
 * the name of the product to buy. The origin test covers the condition under which a page's result
 * may be used at all. The last test turns credentials into an account; it works on process-wide
 * settings, so it resets them before and after.
 */
#include "operator/SignupResults.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsWrapper.h"

#include <gtest/gtest.h>

using namespace operator_services;

namespace {

// One page and what must be found in it. The block is the text between the result's own tags, and
// is empty when the kind is None.
struct PageCase {
    const char* body;
    SignupPageResult::Kind kind;
    const char* block;
};

class SignupPageResultTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(SignupPageResultTest, FindsTheResultBlock)
{
    const auto result = signupPageResult(QString::fromUtf8(GetParam().body));
    EXPECT_EQ(result.kind, GetParam().kind);
    EXPECT_EQ(result.block, QString::fromUtf8(GetParam().block));
}

// The last page holds both transaction tags but in the wrong order, so an end counts only when it
// stands after its start.
INSTANTIATE_TEST_SUITE_P(
    Pages, SignupPageResultTest,
    ::testing::Values(PageCase{"<p>form</p>", SignupPageResult::None, ""},
                      PageCase{"<transaction><status>approved</status></transaction>", SignupPageResult::Transaction,
                               "<status>approved</status>"},
                      PageCase{"<inapppurchase><productid>499</productid></inapppurchase>",
                               SignupPageResult::InAppPurchase, "<productid>499</productid>"},
                      // The transaction wins, wherever it stands.
                      PageCase{"<inapppurchase>x</inapppurchase><transaction>t</transaction>",
                               SignupPageResult::Transaction, "t"},
                      // A block without its end is no result, also when another block follows.
                      PageCase{"<transaction><status>approved</status>", SignupPageResult::None, ""},
                      PageCase{"<inapppurchase><productid>499</productid>", SignupPageResult::None, ""},
                      PageCase{"</transaction><transaction>", SignupPageResult::None, ""}));

// Approval needs a readable status of approved together with the credentials. Each refusal below
// breaks one part of that: another status, no password, a status without its end.
TEST(SignupTransaction, ApprovedWithCredentialsOnly)
{
    const auto ok
        = readSignupTransaction(QStringLiteral("<status>approved</status><login>4860</login><password>pw1</password>"));
    EXPECT_TRUE(ok.approved);
    EXPECT_EQ(ok.login, QStringLiteral("4860"));
    EXPECT_EQ(ok.password, QStringLiteral("pw1"));
    EXPECT_FALSE(
        readSignupTransaction(QStringLiteral("<status>declined</status><login>a</login><password>b</password>"))
            .approved);
    EXPECT_FALSE(readSignupTransaction(QStringLiteral("<status>approved</status><login>a</login>")).approved);
    // The word approved and both credentials are present, but the status never closes, so its
    // value cannot be read.
    EXPECT_FALSE(
        readSignupTransaction(QStringLiteral("<status>approved<login>a</login><password>b</password>")).approved);
}

TEST(SignupPurchase, ProductIdentifierDropsTheCents)
{
    struct Case {
        const char* productId;
        const char* price;
    };
    // The number counts hundredths and is cut, not rounded: 499 gives 4.00, 1250 gives 12.00 and
    // 99 gives 0.00. Text that is no number counts as zero.
    const Case cases[] = {{"499", "4.00"}, {"1250", "12.00"}, {"99", "0.00"}, {"100", "1.00"}, {"abc", "0.00"}};
    for (const Case& c : cases)
        EXPECT_EQ(signupPriceText(QString::fromLatin1(c.productId)), QString::fromLatin1(c.price)) << c.productId;
    const auto purchase = readSignupPurchase(
        QStringLiteral("<transactionid>T-1</transactionid><producttype>sub</producttype><productid>499</productid>"));
    EXPECT_TRUE(purchase.complete());
    EXPECT_EQ(purchase.transactionId, QStringLiteral("T-1"));
    // Prefix, product type and cut price are joined with dots. PaidSignupTest writes the same form
    // out by hand, so a change of format has to be made there too.
    EXPECT_EQ(signupProductIdentifier(QStringLiteral("com.operator.phone"), purchase),
              QStringLiteral("com.operator.phone.sub.4.00"));
    // Both texts leave out the transaction identifier and one more field, so a purchase needs more
    // than its type or its product.
    EXPECT_FALSE(readSignupPurchase(QStringLiteral("<producttype>sub</producttype>")).complete());
    EXPECT_FALSE(readSignupPurchase(QStringLiteral("<productid>499</productid>")).complete());
}

TEST(SignupPaymentReply, StatusDataAndMessage)
{
    struct Case {
        const char* text;
        SignupPaymentReply::Kind kind;
        const char* user;
        const char* message;
    };
    // Status 0 alone does not mean Created: without a name and password the kind is NoData. The
    // fifth row still returns the name it read, so callers must go by the kind and not by a filled
    // username.
    const Case cases[] = {
        {"", SignupPaymentReply::NoStatus, "", ""},
        {"<Status>0", SignupPaymentReply::NoStatus, "", ""},
        {"<Status>0</Status><Data><username>u1</username><password>p1</password></Data>", SignupPaymentReply::Created,
         "u1", ""},
        {"<Status>0</Status>", SignupPaymentReply::NoData, "", ""},
        {"<Status>0</Status><Data><username>u1</username></Data>", SignupPaymentReply::NoData, "u1", ""},
        {"<Status>7</Status><Message>Card refused</Message>", SignupPaymentReply::Refused, "", "Card refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto reply = readSignupPaymentReply(QString::fromUtf8(c.text));
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(reply.username, QString::fromUtf8(c.user));
        EXPECT_EQ(reply.message, QString::fromUtf8(c.message));
    }
}

TEST(SignupOrigin, OnlyHttpsPagesOfTheSignupHostAndPort)
{
    const QUrl signup(QStringLiteral("https://signup.example.org/new?lang=en"));
    struct Case {
        const char* page;
        bool taken;
    };
    // The path and query play no part, the host compares without regard to case, and a port left
    // out equals 443. Scheme, host and port must all agree.
    const Case cases[] = {
        {"https://signup.example.org/step2", true},
        {"https://SIGNUP.example.org:443/x", true},
        {"http://signup.example.org/step2", false},
        {"https://evil.example.org/step2", false},
        {"https://signup.example.org:8443/x", false},
        {"data:text/html,<transaction>", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSignupOrigin(QUrl(QString::fromLatin1(c.page)), signup), c.taken) << c.page;
    // Equal addresses are not enough: without https even the sign-up page itself is refused.
    EXPECT_FALSE(isSignupOrigin(QUrl(QStringLiteral("http://a/")), QUrl(QStringLiteral("http://a/"))));
    // User info, query and fragment can carry secrets, so only scheme, host and path are left for
    // the log.
    EXPECT_EQ(loggableSignupUrl(QUrl(QStringLiteral("https://u:pw@signup.example.org/new?token=secret#exit"))),
              QStringLiteral("https://signup.example.org/new"));
}

TEST(SignupAccount, IsAddedEnabledAndDefault)
{
    // The registry, the standard store and the settings wrapper outlive a test, so earlier
    // contents are dropped before the manager is made.
    core::Askable::destroy();
    auto store = std::make_shared<settings::MemoryDefaultsStore>();
    settings::DefaultsStore::setStandard(store);
    settings::SettingsWrapper::reset();
    {
        // The inner block releases the manager and its accounts before the store is taken away
        // below.
        auto manager = std::make_shared<accounts::MembersManager>();
        manager->addAccount(accounts::Member::create(1, QStringLiteral("old"), QStringLiteral("pw"),
                                                     QStringLiteral("sip.example.org")));
        manager->accountEnabledChanged(1, true);
        // With an enabled default account already there, the new account has to take the default
        // over, not just fill an empty place. It must also find a uid other than 1.
        manager->setDefaultAccount(manager->accountByUID(1));
        const auto account = setupAccountForUser(*manager, QStringLiteral("48601234567"), QStringLiteral("Secret1pw"));
        ASSERT_TRUE(account);
        EXPECT_EQ(account->username(), QStringLiteral("48601234567"));
        EXPECT_EQ(account->password(), QStringLiteral("Secret1pw"));
        EXPECT_TRUE(manager->isAccountEnabled(account->uid()));
        EXPECT_EQ(manager->defaultAccount(), account);
        EXPECT_NE(account->uid(), 1);
    }
    settings::SettingsWrapper::reset();
    settings::DefaultsStore::setStandard(nullptr);
    core::Askable::destroy();
}

} // namespace
