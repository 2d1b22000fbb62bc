/*
 * Prepares and clears the shared state that the contact screen tests run on. SetUp picks the
 * storage and merger classes, starts the store and only then publishes it, since the key hands out
 * the started store. In between, tests add contacts and turn the event loop by hand; TearDown
 * takes the registrations back so that the next test can make its own.
 */
#pragma once
// A contacts store over real files registered as "ctxCore.instance", a default account, and
// a picker client that writes down what it was asked.
#include "../StoreFixture.h"

#include "accounts/Keys.h"
#include "contacts/ContactsViewDelegate.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "platform/UserDefaults.h"
#include "support/LoopWaits.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace contacts_ui_tests {

// Unless a test changes it, the client says yes to a contact and no to a number.
struct RecordingClient : contacts::ContactsViewDelegate {
    bool answerContact = true;
    bool answerNumber = false;
    int contactQuestions = 0;
    QStringList numbers;
    bool contactsViewControllerShouldContinueAfterSelectingContact(QWidget*, const contacts::ContactRef&) override
    {
        ++contactQuestions;
        return answerContact;
    }
    bool offersSubaccountSelection() const override { return true; }
    bool contactViewControllerShouldContinueAfterSelectingContact(QWidget*, const contacts::ContactRef&,
                                                                  const contacts::SubaccountRef& sub) override
    {
        numbers << sub->callItem();
        return answerNumber;
    }
};

struct UiFixture : contacts_tests::StoreFixture {
    void SetUp() override
    {
        widgets::Environment::setAnimationsEnabled(false);
        cfg.ctxStorageClasses = {QStringLiteral("CV2Database")};
        cfg.ctxMergerClasses = {QStringLiteral("ContactsV2BasicMerger")};
        start();
        core::Askable::registerConstValue(store, contacts::kCtxCoreInstance.text());
        setDefaultAccount({{QStringLiteral("username"), QStringLiteral("alice")}});
    }
    void TearDown() override
    {
        // Not every test registers each of these keys, so a key is taken back only if it is there.
        for (const char* key : {"ctxCore.instance", "accounts.accounts.def", "callRates.mgr.instance"})
            if (core::Askable::keyRegistered(QString::fromLatin1(key)))
                core::Askable::unregisterKey(QString::fromLatin1(key));
        platform::UserDefaults::standard().removeObject(QStringLiteral("videoCall"));
        widgets::Environment::reset();
    }
    // Replaces the whole account and merges nothing: a test that passes only a rate type no longer
    // has the user name from SetUp.
    static void setDefaultAccount(const QVariantMap& values)
    {
        if (core::Askable::keyRegistered(accounts::kAccountsAccountsDef))
            core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
        core::Askable::registerConstValue(QVariant(values), accounts::kAccountsAccountsDef.text());
    }
    static void settle() { EXPECT_TRUE(testing_support::drainEvents()); }
    template <class Predicate> static bool waitFor(Predicate done, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks once more, so a condition met in the last round of events still counts after the
        // time is up.
        return done();
    }
    // Everybody gets the last name Test and so lands in the same section, T.
    contacts::ContactRef stored(const QString& first, const QStringList& items)
    {
        auto c = contact(first, items);
        c->setLastName(QStringLiteral("Test"));
        EXPECT_TRUE(store->store(c));
        return c;
    }
};

} // namespace contacts_ui_tests
