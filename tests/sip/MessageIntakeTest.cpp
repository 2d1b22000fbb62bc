// Received MESSAGEs on their way into the store: a batch per commit, each answered after it, and a
// queue that stays bounded while the store is slow.
#include "sip/MessageIntake.h"
#include "GatedStore.h"

#include "core/IOLayerImpl.h"
#include "sip/SipInMessageParser.h"
#include "support/EventRecorder.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

using namespace sip;
using sip_test::GatedStore;

struct Texts : core::IOInModule {
    bool processIn(const QString& item, QVariantMap&, core::IOLayer& layer) override
    {
        (void)layer.inSink()->ioStoreMessage(item);
        return true;
    }
    qint64 priority() const override { return 9000; }
};

// Each answer of a batch, in its order.
MessageIntake::Answer recordInto(testing_support::EventLog<std::pair<quint64, int>>& answers)
{
    return [&answers](std::vector<stack::MessageAnswer> batch) {
        for (const stack::MessageAnswer& a : batch)
            answers.push({a.token, a.code});
    };
}

stack::IncomingMessage message(quint64 token)
{
    stack::IncomingMessage m;
    m.from = "<sip:bob@127.0.0.1>";
    m.to = "<sip:alice@127.0.0.1>";
    m.contentType = "text/plain";
    m.body = "text " + QByteArray::number(token);
    m.callId = "c" + QString::number(token);
    m.account = 0;
    m.answerToken = token;
    return m;
}

TEST(MessageIntake, AStoreThatLagsGetsBatchesAndABoundedQueue)
{
    auto layer = std::make_shared<core::IOLayerImpl>();
    layer->setInputParser(std::make_shared<SipInMessageParser>());
    layer->addInModule(std::make_shared<Texts>());
    auto store = std::make_shared<GatedStore>();
    layer->setInSink(store);
    testing_support::EventLog<std::pair<quint64, int>> answers;
    MessageIntake intake(layer, recordInto(answers));

    // The first batch waits at its commit; what comes meanwhile waits in the queue, and beyond
    // its bound the sender is told at once to try later.
    intake.take(message(1));
    ASSERT_TRUE(store->waitAtGate());
    const quint64 total = 1 + MessageIntake::kMaxQueued + 3;
    for (quint64 token = 2; token <= total; ++token)
        intake.take(message(token));
    ASSERT_TRUE(answers.waitForCount(3, 5000));
    for (const auto& [token, code] : answers.snapshot()) {
        EXPECT_EQ(code, 503);
        EXPECT_GT(token, quint64(1 + MessageIntake::kMaxQueued));
    }

    store->openGate();
    ASSERT_TRUE(intake.waitIdle(20000));
    ASSERT_EQ(answers.size(), size_t(total));
    std::set<quint64> stored;
    for (const auto& [token, code] : answers.snapshot())
        if (code == 200)
            stored.insert(token);
    EXPECT_EQ(stored.size(), size_t(MessageIntake::kMaxQueued) + 1);
    std::lock_guard lock(store->mutex);
    // One message alone, then the waiting ones in batches of at most kMaxBatch.
    EXPECT_EQ(store->batchSizes.front(), 1);
    EXPECT_EQ(store->batchSizes.size(),
              size_t(1 + (MessageIntake::kMaxQueued + MessageIntake::kMaxBatch - 1) / MessageIntake::kMaxBatch));
    for (const int size : store->batchSizes)
        EXPECT_LE(size, MessageIntake::kMaxBatch);
}

TEST(MessageIntake, WhatWasTakenBeforeTheStopIsStoredAndWhatComesAfterIsRefused)
{
    auto layer = std::make_shared<core::IOLayerImpl>();
    layer->setInputParser(std::make_shared<SipInMessageParser>());
    layer->addInModule(std::make_shared<Texts>());
    auto store = std::make_shared<GatedStore>();
    store->open = true;
    layer->setInSink(store);
    testing_support::EventLog<std::pair<quint64, int>> answers;
    MessageIntake intake(layer, recordInto(answers));
    for (quint64 token = 1; token <= 50; ++token)
        intake.take(message(token));
    intake.stop();
    intake.take(message(51));
    ASSERT_EQ(answers.size(), 51u);
    for (const auto& [token, code] : answers.snapshot())
        EXPECT_EQ(code, token <= 50 ? 200 : 503) << token;
}

} // namespace
