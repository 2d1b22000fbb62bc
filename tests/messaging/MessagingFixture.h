/*
 * Gives each messaging test a registered account and prepared storage, and clears the shared
 * registrations afterwards. SetUp registers the transformers and prepares the storage before it
 * creates the account and passes it to useAccounts, which publishes the default and the enabled
 * accounts under static Askable keys. TearDown first lets outstanding network replies finish and
 * then unregisters those keys, so one test's accounts do not answer in the next. The static
 * helpers build messages, rows and stores; replies arrive through the event loop, so a test that
 * expects one has to keep it running with waitFor.
 */
#pragma once
// The message store's surroundings without a running engine: the address and party transformers,
// the "sms" table in the test's own data root, and a default account alice@127.0.0.1.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberTransformer.h"
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "messaging/MessagesCenterModule.h"
#include "messaging/SipSimpleMsgManager.h"
#include "platform/UserDefaults.h"
#include "sip/SipUrlTransformer.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTest>
#include <gtest/gtest.h>

namespace messaging_test {

// Control characters delimit the parts: party("S", "sip:sub@x") gives 0x01, S, 0x02, sip:sub@x,
// 0x03. An empty display name leaves 0x01 directly before 0x02.
inline QString party(const QString& display, const QString& address)
{
    return QChar(0x01) + display + QChar(0x02) + address + QChar(0x03);
}

class MessagingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        sip::SipUrlTransformer::registerAsTransformer();
        accounts::MemberTransformer::registerAsTransformer();
        messaging::MessagesCenterModule::prepareStorage();
        platform::UserDefaults::standard().setObject("confPrefix", "k3");
        platform::UserDefaults::standard().removeObject("offlineHistory");
        alice = accounts::Member::create(1, "alice", "secret", "127.0.0.1");
        alice->setValueForKey("Alice", "contact");
        useAccounts({alice});
    }
    void TearDown() override
    {
        // A reply still on its way when the application object goes is delivered to freed objects.
        waitForReplies(QCoreApplication::instance());
        for (const char* key : {"accounts.accounts.def", "accounts.accounts.enabled"})
            core::Askable::unregisterKey(key);
    }

    static void waitForReplies(QObject* root)
    {
        EXPECT_TRUE(QTest::qWaitFor([root] { return root->findChildren<QNetworkReply*>().isEmpty(); }, 10000));
    }

    void useAccounts(const QList<std::shared_ptr<accounts::Member>>& accounts)
    {
        // Old registrations go first, so a test can call this again to replace the accounts that
        // SetUp chose. With an empty list the default key stays unregistered, while the enabled
        // key still answers with an empty list.
        for (const char* key : {"accounts.accounts.def", "accounts.accounts.enabled"})
            core::Askable::unregisterKey(key);
        QVariantList enabled;
        for (const auto& account : accounts)
            enabled << core::ref(account);
        if (!accounts.isEmpty())
            core::Askable::registerConstValue(core::ref(accounts.front()), accounts::kAccountsAccountsDef.text());
        core::Askable::registerConstValue(enabled, accounts::kAccountsAccountsEnabled.text());
    }

    // Runs the main loop (where HTTP replies arrive) until the condition holds.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is checked before the clock, so one that already holds succeeds even with
        // a timeout of 0.
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // A store as a new run of the process makes it over the same file.
    static std::shared_ptr<messaging::SipSimpleMsgManager> newStore()
    {
        messaging::SipSimpleMsgManager::failLeftoverSending();
        return std::make_shared<messaging::SipSimpleMsgManager>();
    }

    static messaging::SmsRef incoming(const QString& from, const QString& text, double time = 0)
    {
        auto sms = std::make_shared<messaging::SipSimpleSms>();
        sms->setFromWho(from);
        sms->setToWho(party("Alice", "sip:alice@127.0.0.1"));
        sms->setText(text);
        sms->setTime(time);
        sms->setTransportState(messaging::ssstrSent);
        return sms;
    }

    static QList<qint64> storeRows(int count, const QString& peer, double firstTime = 1000)
    {
        QList<qint64> keys;
        for (int i = 0; i < count; ++i) {
            // Times rise by one per row: with the default start, a count of 3 stores m0, m1 and m2
            // at 1000, 1001 and 1002.
            const auto sms = incoming(peer, QStringLiteral("m%1").arg(i), firstTime + i);
            EXPECT_TRUE(core::AutoSerializer::storeData(sms.get()));
            keys << sms->primKey();
        }
        return keys;
    }

    testing_support::LogCapture log;
    std::shared_ptr<accounts::Member> alice;
};

} // namespace messaging_test
