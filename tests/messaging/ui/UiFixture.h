/*
 * Sets up what the message screens look up at run time: the emoticon tables, the text transformer,
 * a badge manager and an empty message store, the last two published in the Askable registry.
 * SetUp starts with the base fixture and TearDown ends with it, withdrawing the registry keys
 * before the store is let go. outgoing makes messages for the tests to work with.
 */
#pragma once
// The message screens over a real store in the test's data root, with the emoticon tables of the
// build and no animations.
#include "../MessagingFixture.h"

#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "messaging/Keys.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/TextTransformer.h"
#include "platform/Bundle.h"
#include "widgets/ShellEnvironment.h"

#include <QDir>

namespace messaging_ui_test {

class StoreFixture : public messaging_test::MessagingFixture {
protected:
    void SetUp() override
    {
        MessagingFixture::SetUp();
        widgets::Environment::setAnimationsEnabled(false);
        messaging::EmoKeyboard::loadTables(QDir(platform::Bundle::resourcesPath()).filePath("emo.plist"));
        messaging::TextTransformer::registerAsTransformer();
        badges = std::make_shared<core::BadgesManager>();
        core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
        store = newStore();
        store->removeAllConversations();
        core::Askable::registerConstValue(store, messaging::kMessageCenterMgr.text());
    }
    void TearDown() override
    {
        core::Askable::unregisterKey(messaging::kMessageCenterMgr);
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
        // The registry's entry is already gone, so this gives up the fixture's own hold before the
        // base cleans up.
        store.reset();
        messaging::TextTransformer::unregisterAsTransformer();
        MessagingFixture::TearDown();
    }

    // Builds a message from Alice with the given state and leaves it outside the store; a test
    // that wants it stored must add it.
    messaging::SmsRef outgoing(const QString& to, const QString& text, int state, double time = 1000)
    {
        auto sms = std::make_shared<messaging::SipSimpleSms>();
        sms->setType(messaging::ssstOutcomingSMS);
        sms->setFromWho(messaging_test::party("Alice", "sip:alice@127.0.0.1"));
        sms->setToWho(to);
        sms->setText(text);
        sms->setTime(time);
        sms->setTransportState(state);
        return sms;
    }

    std::shared_ptr<core::BadgesManager> badges;
    std::shared_ptr<messaging::SipSimpleMsgManager> store;
};

} // namespace messaging_ui_test
