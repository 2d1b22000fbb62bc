// The engine's message channel without a network: the item parser, server-command lines, the
// context of a received MESSAGE, the command-server routes and the notification sound.
#include "sip/SipMessageChannel.h"
#include "LogLines.h"
#include "platform/CallCenter.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipAccountTable.h"
#include "sip/SipInMessageParser.h"
#include "sip/SipSmsUnusedCommandHandler.h"
#include "sip/SipUtils.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include "core/IOLayerImpl.h"
#include "core/NotificationCenter.h"
#include "stack/Types.h"

#include <gtest/gtest.h>

using namespace sip;
using sip_test::linesWith;

namespace {

// Control items are taken only from the start of the text, so one that follows "Hello" stays part
// of it. Nested brackets are counted: "~[A [B] C]" is one item.
TEST(SipInMessageParser, LeadingControlItemsAreSplitOff)
{
    struct Case {
        QString text;
        QStringList items;
    };
    // A rest that opens with "~[" but has no closing bracket is plain text, and its tildes are
    // doubled: "~[a~b" becomes "~~[a~~b". Text that is already "~~[x]" is left as it is.
    const Case cases[] = {
        {"~[ID:ab12]Hello", {"~[ID:ab12]", "Hello"}},
        {"~[ID:a]~[CONF:b]", {"~[ID:a]", "~[CONF:b]"}},
        {"~[A [B] C]rest", {"~[A [B] C]", "rest"}},
        {"Hello ~[ID:x]", {"Hello ~[ID:x]"}},
        {"~[abc", {"~~[abc"}},
        {"~[ID:x]~[a~b", {"~[ID:x]", "~~[a~~b"}},
        {"~~[x]", {"~~[x]"}},
        {"~[x]", {"~[x]"}},
        {"", {}},
    };
    SipInMessageParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto items = parser.parseInMessage(c.text);
        // Empty text gives an empty list, not a missing value.
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(*items, c.items);
    }
}

// Unlike "~[abc" above, this rest does contain a closing bracket, but three are opened and only
// one is closed. It is kept unchanged, without doubled tildes, and the items split off before it
// survive.
TEST(SipInMessageParser, UnbalancedBracketsAreLoggedAndTheRestIsOneItem)
{
    testing_support::LogCapture log;
    SipInMessageParser parser;
    const auto items = parser.parseInMessage("~[ID:1]~[A [B [C] tail");
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(*items, (QStringList{"~[ID:1]", "~[A [B [C] tail"}));
    EXPECT_TRUE(linesWith(log, "ioMessage parse error"));
}

// The key ends at the first " : " after the prefix, and the rest is the value even if it holds
// another separator, as in "Call-ID : abc". A repeated key keeps its last value, a key without a
// value maps to an empty string, and lines without a key are skipped. The prefix must be in upper
// case.
TEST(SipUtils, ParseMessageReadsTheCommandLines)
{
    using Map = QMap<QString, QString>;
    struct Case {
        QString text;
        Map parsed;
        // If there is a "Message" key, its value must be exactly "Command"; "command" and "Reply"
        // do not count. Without that key any parsed line is enough, as with "Ping". An empty map
        // is not a command.
        bool command;
    };
    const Case cases[] = {
        {"RIZIDEZ_COMMAND : Message : Command\r\nRIZIDEZ_COMMAND : Account state : 12.50\r\n",
         {{"Message", "Command"}, {"Account state", "12.50"}},
         true},
        {"RIZIDEZ_COMMAND : Rate : Name;0.05;Call-ID : abc", {{"Rate", "Name;0.05;Call-ID : abc"}}, true},
        {"RIZIDEZ_COMMAND : Ping", {{"Ping", ""}}, true},
        {"RIZIDEZ_COMMAND : K : 1\r\nRIZIDEZ_COMMAND : K : 2", {{"K", "2"}}, true},
        {"RIZIDEZ_COMMAND : Message : command", {{"Message", "command"}}, false},
        {"RIZIDEZ_COMMAND : Message : Reply\r\nRIZIDEZ_COMMAND : X : 1", {{"Message", "Reply"}, {"X", "1"}}, false},
        {"RIZIDEZ_COMMAND :  : no key\r\nRIZIDEZ_COMMAND\r\n", {}, false},
        {"rizidez_command : A : b", {}, false},
        {"MESSAGE: GET SMS", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Map parsed = SipUtils::ParseMessage(c.text);
        EXPECT_EQ(parsed, c.parsed);
        EXPECT_EQ(SipUtils::isServerCommand(parsed), c.command);
    }
}

TEST(SipUtils, SoundNameFollowsTheCellularCallCheck)
{
    EXPECT_EQ(SipUtils::getSoundName("Marimba.wav", true), "Marimba.wav");
    // A call that has already been disconnected does not count, so the chosen sound is kept.
    platform::CallCenter::setProvider([] {
        return QList<platform::CellularCall>{{"gsm1", platform::CellularCallState::Disconnected}};
    });
    EXPECT_EQ(SipUtils::getSoundName("notify.wav", true), "notify.wav");
    platform::CallCenter::setProvider([] {
        return QList<platform::CellularCall>{{"gsm1", platform::CellularCallState::Connected}};
    });
    // During a cellular call the name asked for no longer matters; the flag alone picks between
    // the two beeps.
    EXPECT_EQ(SipUtils::getSoundName("Marimba.wav", true), "beepbeep4s.wav");
    EXPECT_EQ(SipUtils::getSoundName("Marimba.wav", false), "beepbeep.wav");
    // The provider is shared by the whole process, so it is cleared here both for the last check
    // and for the tests that follow.
    platform::CallCenter::setProvider({});
    EXPECT_EQ(SipUtils::getSoundName("Marimba.wav", false), "Marimba.wav");
}

// Fills each field that ends up in the context. The numbers differ from one another (cseq 3,
// account 2), so a mix-up would show.
stack::IncomingMessage incoming(const QString& from, const QByteArray& body)
{
    stack::IncomingMessage m;
    m.from = from;
    m.to = "<sip:bob@127.0.0.1>";
    m.body = body;
    m.contentType = "text/plain";
    m.callId = "cid-1";
    m.cseq = 3;
    m.account = 2;
    m.source = "127.0.0.1:5062";
    return m;
}

// "from" loses the display name and the angle brackets but keeps URI parameters such as
// transport=tcp. The untouched header stays available as "fromUri". A sender without a name gives
// an empty displayNumber, not a missing key.
TEST(SipMessageChannel, ContextOfAReceivedMessageComesFromTheAddressParser)
{
    struct Case {
        QString sender;
        QString from;
        QString displayNumber;
    };
    const Case cases[] = {
        {"\"Alice Smith\" <sip:alice@example.com>", "sip:alice@example.com", "Alice Smith"},
        {"Alice <sip:alice@example.com;transport=tcp>", "sip:alice@example.com;transport=tcp", "Alice"},
        {"sip:bob@example.com", "sip:bob@example.com", ""},
        {"<sip:carol@example.com>", "sip:carol@example.com", ""},
        // Another scheme is kept as it came.
        {"<tel:+4930123>", "<tel:+4930123>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender.toStdString());
        const auto in = SipMessageChannel::inMessageOf(incoming(c.sender, "Hi"));
        ASSERT_TRUE(in.has_value());
        EXPECT_EQ(in->text, "Hi");
        const QVariantMap expected{{"from", c.from},
                                   {"to", "sip:bob@127.0.0.1"},
                                   {"displayNumber", c.displayNumber},
                                   {"pj_accId", 2},
                                   {"msgTxt", "Hi"},
                                   {"CallID", "cid-1"},
                                   {"CSeq", qulonglong(3)},
                                   {"fromUri", c.sender},
                                   {"toUri", "<sip:bob@127.0.0.1>"},
                                   {"source", "127.0.0.1:5062"}};
        // The whole map is compared, so a key added to the context has to be added here too.
        EXPECT_EQ(in->context, expected);
    }
}

// Two conditions must hold together: the message came from the account's server, and it carries
// the header. Otherwise the key is absent rather than empty, and later code can simply test for
// its presence.
TEST(SipMessageChannel, OnlyTheAccountServerAssertsTheSender)
{
    stack::IncomingMessage message = incoming("<sip:cmd@127.0.0.1>", "Hi");
    message.headers = {{"P-Asserted-Identity", "<sip:cmd@127.0.0.1>, <tel:+100>"}};
    // The same header from a sender that is not the account's server asserts nothing.
    EXPECT_FALSE(SipMessageChannel::inMessageOf(message)->context.contains("serverIdentity"));
    message.fromAccountServer = true;
    // The header lists two identities; only the first is taken, with its angle brackets.
    EXPECT_EQ(SipMessageChannel::inMessageOf(message)->context.value("serverIdentity"), "<sip:cmd@127.0.0.1>");
    message.headers.clear();
    EXPECT_FALSE(SipMessageChannel::inMessageOf(message)->context.contains("serverIdentity"));
}

// A positive delivery notification becomes the receipt of the message it names (by the id we
// gave, or by the Call-ID that begins with it); any other notification, or one that does not
// parse or names an id we never give, reaches nobody.
TEST(SipMessageChannel, DeliveryNotificationsBecomeReceiptsOfTheirMessage)
{
    // The status is inserted as the name of an XML element, so "delivered" becomes an empty
    // delivered tag inside status.
    const auto notification = [](const QByteArray& id, const QByteArray& status) {
        return "<?xml version=\"1.0\"?><imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>" + id
            + "</message-id><delivery-notification><status><" + status + "/></status></delivery-notification></imdn>";
    };
    struct Case {
        const char* name;
        QByteArray body;
        QString text; // empty: nothing reaches the channel
    };
    // In the Call-ID row only the part before the dash, 5a2, is the message id. The id with
    // brackets is refused because it would end the "~[CONF:...]" item early and begin another. The
    // body cut at 60 bytes is no longer well-formed XML.
    const Case cases[] = {
        {"by its id", notification("5a2", "delivered"), "~[CONF:5a2]"},
        {"by the Call-ID", notification("5a2-NztXN6jQQWWuSKZZfsK9ui7N", "delivered"), "~[CONF:5a2]"},
        {"failed", notification("5a2", "failed"), ""},
        {"no status", notification("5a2", "x").replace("<x/>", ""), ""},
        {"a foreign id", notification("TuatTRMRcz2G4quicOw2XFGS", "delivered"), ""},
        {"an id with markup", notification("]~[ID:1", "delivered"), ""},
        {"cut short", notification("5a2", "delivered").left(60), ""},
        {"no XML", "delivered", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stack::IncomingMessage message = incoming("<sip:carol@127.0.0.1>", c.body);
        // The content type decides the path. As text/plain, the type set by incoming(), the same
        // body would be an ordinary chat text.
        message.contentType = "message/imdn+xml";
        const auto in = SipMessageChannel::inMessageOf(message);
        ASSERT_EQ(in.has_value(), !c.text.isEmpty());
        if (in) {
            // The receipt is written as a control item, the same form that SipInMessageParser
            // splits off.
            EXPECT_EQ(in->text, c.text);
            EXPECT_EQ(in->context.value("from"), "sip:carol@127.0.0.1");
        }
    }
}

TEST(SipMessageChannel, EmptyOrUndecodableBodiesAreDropped)
{
    // The second body is not valid UTF-8 at all. The third begins with "ok" but ends in the middle
    // of a character, and it is dropped as a whole instead of being cut down to "ok".
    for (const QByteArray& body : {QByteArray(), QByteArray("\xff\xfe\xfa", 3), QByteArray("ok\xc3", 3)}) {
        SCOPED_TRACE(body.toHex().toStdString());
        EXPECT_FALSE(SipMessageChannel::inMessageOf(incoming("sip:a@example.com", body)).has_value());
    }
}

// A route is learned only if the text is a server command, the account is in the table, and the
// sender is proven. Proof is an asserted identity that equals the command server, or the server
// itself when none is set, or a source address and port equal to the command server's. The From
// header alone proves nothing.
TEST(SipServerCommandRoutes, OnlyTheCommandServerAssertedByTheAccountServerIsLearnedAndUsed)
{
    SipAccountTable table;
    SipAccountTable::setEngineTable(&table);
    SipAccountIdTransformer::registerAsTransformer();
    // The first number is the account's uid and the second its stack index, here always two lower.
    // The contexts below use the index.
    table.add(std::make_shared<SipAccount>(
        3, 1, QVariantMap{{"username", "alice"}, {"server", "127.0.0.1"}, {"commandServer", "sip:cmd@127.0.0.1"}}));
    table.add(std::make_shared<SipAccount>(4, 2, QVariantMap{{"username", "bob"}, {"server", "Sip.Example.com:5070"}}));
    table.add(std::make_shared<SipAccount>(
        5, 3, QVariantMap{{"username", "carol"}, {"server", "127.0.0.1"}, {"commandServer", "cmd@127.0.0.1:5071"}}));
    QList<QVariantMap> posted;
    // The observer writes into the local list by reference, so it has to be removed before the
    // test ends.
    const quint64 observer = core::NotificationCenter::defaultCenter().addObserver(
        kSmsCommandUriNotification, nullptr, [&](const core::Notification& n) { posted << n.userInfo; });
    testing_support::LogCapture log;
    const QString command = "RIZIDEZ_COMMAND : Message : Command\r\nRIZIDEZ_COMMAND : Account state : 7\r\n";
    // What SipMessageChannel puts into the context of a MESSAGE: "serverIdentity" only for one
    // that came from the account's server.
    const auto context
        = [](int account, const char* from, const char* asserted, const char* source, const char* callId) {
              // A negative account or an empty identity leaves the key out, because the detector
              // must cope with absent keys and not just with empty values.
              QVariantMap c{{"from", from}, {"CallID", callId}, {"source", source}};
              if (account >= 0)
                  c.insert("pj_accId", account);
              if (*asserted)
                  c.insert("serverIdentity", asserted);
              return c;
          };

    struct Case {
        const char* name;
        QVariantMap context;
        QString text;
        int account;
        bool routed;
    };
    // Ports and letter case are ignored when an identity is compared with the server, so
    // sip.example.COM:5099 matches Sip.Example.com:5070. The user part does count: mallory at the
    // right host is refused. For a message straight from the command server the port must match,
    // so 5072 fails against 5071.
    const Case cases[] = {
        {"asserted as the command server",
         context(1, "sip:cmd@127.0.0.1", "<sip:cmd@127.0.0.1>", "127.0.0.1:5060", "c1"), command, 1, true},
        {"the server itself without a command server setting, host in another case, port ignored",
         context(2, "sip:sip.example.com", "\"Server\" <sip:sip.example.COM:5099>", "192.0.2.1:5070", "c2"), command, 2,
         true},
        {"straight from the command server's own address",
         context(3, "sip:cmd@127.0.0.1:5071", "", "127.0.0.1:5071", "c9"), command, 3, true},
        {"another customer of the server, From naming the server",
         context(2, "sip:sip.example.com", "<sip:mallory@sip.example.com>", "192.0.2.1:5070", "c3"), command, 2, false},
        {"From and Via of the command server, nothing asserted",
         context(1, "sip:cmd@127.0.0.1", "", "127.0.0.1:5999", "c4"), command, 1, false},
        {"another port than the command server's", context(3, "sip:cmd@127.0.0.1:5071", "", "127.0.0.1:5072", "c10"),
         command, 3, false},
        {"look-alike host asserted",
         context(2, "sip:sip.example.com", "<sip:sip.example.com.evil>", "192.0.2.1:5070", "c5"), command, 2, false},
        {"no account", context(-1, "sip:cmd@127.0.0.1", "<sip:cmd@127.0.0.1>", "127.0.0.1:5060", "c6"), command, -1,
         false},
        {"unknown account", context(9, "sip:cmd@127.0.0.1", "<sip:cmd@127.0.0.1>", "127.0.0.1:5060", "c7"), command, 9,
         false},
        {"no command", context(1, "sip:cmd@127.0.0.1", "<sip:cmd@127.0.0.1>", "127.0.0.1:5060", "c8"), "GET SMS", 1,
         false},
        {"a reply, not a command", context(1, "sip:cmd@127.0.0.1", "<sip:cmd@127.0.0.1>", "127.0.0.1:5060", "c11"),
         "RIZIDEZ_COMMAND : Message : Reply", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The detector remembers its routes, so each row needs a new one; otherwise a route
        // learned for account 1 would still be found in a later row.
        QNSipServerSourceDetector detector;
        SipSmsUnusedCommandHandler unused;
        core::IOLayerImpl layer;
        posted.clear();
        // A copy, because the rows are const while the modules take a context they may change.
        QVariantMap context = c.context;
        // False means that the text goes on to the next module. That holds even when the detector
        // has just learned a route from it.
        EXPECT_FALSE(detector.processIn(c.text, context, layer));
        // What the detector passes on, the last module keeps from the chat when it is a command.
        EXPECT_EQ(unused.processIn(c.text, context, layer), c.text.contains("RIZIDEZ_COMMAND"));
        const auto route = detector.routeFor(c.account);
        EXPECT_EQ(route.has_value(), c.routed);
        // Exactly one notification for a learned route and none for a refused one, so observers do
        // not hear of a rejected command.
        EXPECT_EQ(posted.size(), c.routed ? 1 : 0);
        if (c.routed) {
            const QNSipServerSourceDetector::Route expected{c.context.value("CallID").toString(),
                                                            c.context.value("from").toString()};
            EXPECT_EQ(*route, expected);
            EXPECT_EQ(posted.value(0),
                      (QVariantMap{{"pj_accId", c.account}, {"callId", expected.callId}, {"dest", expected.dest}}));
            QVariantMap out{{"pj_accId_Str", c.account}, {"des", "ignored"}};
            // The text comes back unchanged; only the context is redirected. The destination that
            // was set is overwritten and the Call-ID of the command is added.
            EXPECT_EQ(detector.processOut("MESSAGE: GET SMS", out), QVariant("MESSAGE: GET SMS"));
            EXPECT_EQ(out.value("des"), expected.dest);
            EXPECT_EQ(out.value("call_idStr"), expected.callId);
            // The uid finds the same route when no stack index is given.
            QVariant uid = c.account + 2;
            QVariantMap byUid{{"accId_Str", uid}};
            detector.processOut("x", byUid);
            EXPECT_EQ(byUid.value("des"), expected.dest);
        } else if (c.text.contains("RIZIDEZ_COMMAND") && c.text.contains("Command")) {
            // Only real commands that were refused are logged. The condition above leaves out the
            // "GET SMS" and "Reply" rows, which are not commands in the first place.
            EXPECT_TRUE(linesWith(log, "is not from the account's server: not routed"));
            QVariantMap out{{"pj_accId_Str", c.account}, {"des", "kept"}};
            detector.processOut("x", out);
            // Without a route the context must stay as it was: the destination is kept and no
            // call_idStr appears.
            EXPECT_EQ(out, (QVariantMap{{"pj_accId_Str", c.account}, {"des", "kept"}}));
        }
    }
    core::NotificationCenter::defaultCenter().removeObserver(observer);
    // Undoes the registration made at the top, so later tests do not look up ids through this
    // test's accounts.
    SipAccountIdTransformer::unregisterAsTransformer();
}

// One route is kept for an account, and the latest command wins. The account has stack index 0,
// which must count as a valid index and not as a missing one.
TEST(SipServerCommandRoutes, ANewerCommandReplacesTheRoute)
{
    SipAccountTable table;
    SipAccountTable::setEngineTable(&table);
    table.add(std::make_shared<SipAccount>(3, 0, QVariantMap{{"server", "127.0.0.1"}}));
    QNSipServerSourceDetector detector;
    core::IOLayerImpl layer;
    for (const char* callId : {"first", "second"}) {
        QVariantMap context{
            {"pj_accId", 0}, {"from", "sip:cmd@127.0.0.1"}, {"serverIdentity", "<sip:127.0.0.1>"}, {"CallID", callId}};
        detector.processIn("RIZIDEZ_COMMAND : Ping", context, layer);
    }
    EXPECT_EQ(detector.routeFor(0), (QNSipServerSourceDetector::Route{"second", "sip:cmd@127.0.0.1"}));
}

} // namespace
