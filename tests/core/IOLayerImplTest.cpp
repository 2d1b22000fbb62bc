#include "core/IOLayerImpl.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

class SplitParser : public InputMessageParser {
public:
    std::optional<QStringList> parseInMessage(const QString& message) override
    {
        // No value stands for a message that can't be parsed, and an empty list for one without
        // items. The empty message needs its own case because splitting an empty string on '|'
        // would give one empty item instead of none.
        if (message == "unparsable")
            return std::nullopt;
        return message.isEmpty() ? QStringList{} : message.split('|');
    }
};

// Takes items that start with its prefix; remembers the order in which it was asked.
class Module : public IOInModule {
public:
    Module(qint64 p, QString prefix, QStringList* trail)
        : p(p)
        , prefix(std::move(prefix))
        , trail(trail)
    {
    }
    // The trail and the context are recorded before the prefix test, so a module that refuses an
    // item still shows up as asked. An empty prefix matches any item, which makes such a module a
    // catch-all.
    bool processIn(const QString& item, QVariantMap& context, IOLayer& layer) override
    {
        *trail << QString("%1:%2").arg(p).arg(item);
        contexts << context;
        if (!item.startsWith(prefix))
            return false;
        // The first insert goes into the map this call was given, the second through the shared
        // pointer stored in that map. The first therefore shows whether items see each other's
        // contexts, the second whether they all reach the same shared map.
        context.insert("private." + item, true);
        sharedDictOf(context.value(kSharedContextKey))->insert("shared." + item, true);
        if (auto sink = layer.inSink())
            sink->ioAddMessage(item);
        return true;
    }
    qint64 priority() const override { return p; }
    qint64 p;
    QString prefix;
    QStringList* trail;
    QList<QVariantMap> contexts;
};

class Sink : public IOInSink {
public:
    void ioAddMessage(const QVariant& m) override { messages << m.toString(); }
    QStringList messages;
};

class Suffix : public IOOutModule {
public:
    explicit Suffix(QString s)
        : s(std::move(s))
    {
    }
    // The message is noted as it arrives, before the suffix is added, so "seen.2" tells what the
    // module before it produced.
    QVariant processOut(const QVariant& message, QVariantMap& context) override
    {
        context.insert("seen." + s, message);
        return message.toString() + s;
    }
    QString s;
};

class Dropper : public IOOutModule {
public:
    // An invalid QVariant is the result, whatever comes in.
    QVariant processOut(const QVariant&, QVariantMap&) override { return {}; }
};

class Sender : public IOSender {
public:
    void ioSend(const QVariant& message, const QVariantMap& context) override
    {
        sent << message;
        contexts << context;
    }
    QVariantList sent;
    QList<QVariantMap> contexts;
};

class IOLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer.setInputParser(std::make_shared<SplitParser>());
        layer.setInSink(sink);
        layer.setSender(sender);
    }
    IOLayerImpl layer;
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<Sender> sender = std::make_shared<Sender>();
    // Modules hold a plain pointer to this list, so they must not be run once the fixture is gone.
    QStringList trail;
};

} // namespace

TEST_F(IOLayerTest, ItemsAreOfferedInAscendingPriorityUntilOneTakesThem)
{
    auto plain = std::make_shared<Module>(9000, "", &trail);
    auto receipts = std::make_shared<Module>(200, "~[CONF", &trail);
    auto attachments = std::make_shared<Module>(1000, "~[ATT", &trail);
    // Added as 1000, 200, 9000, so the order of asking can't come from the order of adding.
    layer.addInModule(attachments);
    layer.addInModule(receipts);
    layer.addInModule(plain);
    layer.addInModule(receipts); // kept once

    QVariantMap context{{"from", "sip:a@b"}};
    layer.processInMessage("~[ATT x]|hello", context);
    // The attachment item is refused at 200 and taken at 1000, so the module at 9000 isn't asked
    // about it. "hello" is refused twice and reaches 9000.
    EXPECT_EQ(trail, (QStringList{"200:~[ATT x]", "1000:~[ATT x]", "200:hello", "1000:hello", "9000:hello"}));
    EXPECT_EQ(sink->messages, (QStringList{"~[ATT x]", "hello"}));

    // Each item had its own copy of the context, sharing only "shrCtx".
    ASSERT_EQ(plain->contexts.size(), 1);
    EXPECT_FALSE(plain->contexts[0].contains("private.~[ATT x]"));
    EXPECT_EQ(plain->contexts[0].value("from").toString(), "sip:a@b");
    auto shared = sharedDictOf(context.value(kSharedContextKey));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->value("shared.~[ATT x]").toBool());
    EXPECT_TRUE(shared->value("shared.hello").toBool());
    EXPECT_EQ(context.size(), 2); // the caller's context only gained "shrCtx"
}

TEST_F(IOLayerTest, UntakenItemsAreLoggedOnceEach)
{
    layer.addInModule(std::make_shared<Module>(200, "~[CONF", &trail));
    testing_support::LogCapture log;
    QVariantMap context;
    layer.processInMessage("a|b", context);
    EXPECT_EQ(log.count("Unsupported message control word:'a', ignored"), 1);
    EXPECT_EQ(log.count("Unsupported message control word:'b', ignored"), 1);

    log.clear();
    trail.clear();
    // Neither an empty message nor an unparsable one yields an item, so no module is asked and
    // nothing is logged as unsupported.
    layer.processInMessage("", context);
    layer.processInMessage("unparsable", context);
    EXPECT_TRUE(trail.isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(IOLayerTest, ExistingSharedContextIsKept)
{
    layer.addInModule(std::make_shared<Module>(1, "", &trail));
    auto shared = std::make_shared<QVariantMap>(QVariantMap{{"earlier", 1}});
    QVariantMap context{{kSharedContextKey, core::ref(shared)}};
    layer.processInMessage("x", context);
    // The pointers are compared, not the contents, so a fresh map holding the same entries would
    // fail here.
    EXPECT_EQ(sharedDictOf(context.value(kSharedContextKey)), shared);
    EXPECT_TRUE(shared->contains("shared.x"));
}

TEST_F(IOLayerTest, OutChainsRewriteInOrder)
{
    layer.addOutChain({std::make_shared<Suffix>("1"), std::make_shared<Suffix>("2")}, "escape+id");
    layer.addOutChain({std::make_shared<Dropper>()}, "drop");

    QVariantMap plain;
    layer.sendMessage("m", plain);
    QVariantMap chained{{"chID", "escape+id"}};
    layer.sendMessage("m", chained);
    QVariantMap dropped{{"chID", "drop"}};
    layer.sendMessage("m", dropped);

    ASSERT_EQ(sender->sent.size(), 3);
    EXPECT_EQ(sender->sent[0].toString(), "m");
    EXPECT_EQ(sender->sent[1].toString(), "m12");
    EXPECT_EQ(chained.value("seen.2").toString(), "m1"); // out-modules write into the caller's context
    EXPECT_EQ(sender->contexts[1].value("seen.1").toString(), "m");
    // Dropping the content doesn't stop the send: the sender is still called, with an invalid
    // message, which is why three sends are counted above.
    EXPECT_FALSE(sender->sent[2].isValid());
}

TEST_F(IOLayerTest, UnknownChainIsAProgrammingErrorAndSendsNothing)
{
    QVariantMap context{{"chID", "nope"}};
    // Caught by hand because the text of the error is checked as well as its type.
    try {
        layer.sendMessage("m", context);
        FAIL() << "no error";
    } catch (const ProgrammingError& e) {
        EXPECT_EQ(e.message(), "Unknown chain: nope");
    }
    EXPECT_TRUE(sender->sent.isEmpty());
}

TEST_F(IOLayerTest, MissingPartsDropSilently)
{
    IOLayerImpl bare;
    QVariantMap context;
    testing_support::LogCapture log;
    bare.processInMessage("x", context);
    bare.sendMessage("y", context);
    EXPECT_FALSE(context.contains(kSharedContextKey));
    EXPECT_TRUE(log.messages().isEmpty());
}
