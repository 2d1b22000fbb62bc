/*
 * Checks how watcher information is parsed, how it is found inside a NOTIFY body, and how long to
 * wait before subscribing again. The document builder supplies XML for the first two:
 * parseWatcherInfo gets it bare, and readWatcherInfoBody gets it together with a content type. The
 * delay function is tested on plain arguments, without a timer.
 */
#include "stack/WatcherInfo.h"
#include "presence/EndpointPresencePort.h"

#include <gtest/gtest.h>

namespace {

// The namespace is bound both as the default and to the prefix ns, so a root of "ns:watcherinfo"
// is valid while its children stay unprefixed. The closing tag uses the root's text up to the
// first space, so a root given with attributes would still close properly.
QByteArray document(const QByteArray& root, int watchers, const QByteArray& status = "pending")
{
    QByteArray xml = "<?xml version=\"1.0\"?><" + root
        + " xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" xmlns:ns=\"urn:ietf:params:xml:ns:watcherinfo\""
          " version=\"0\" state=\"full\"><watcher-list resource=\"sip:alice@example.com\" package=\"presence\">";
    for (int i = 0; i < watchers; ++i)
        xml += "<watcher id=\"w" + QByteArray::number(i) + "\" event=\"subscribe\" status=\"" + status + "\">sip:user"
            + QByteArray::number(i) + "@example.com</watcher>";
    xml += "</watcher-list></" + root.split(' ').first() + ">";
    return xml;
}

// Watchers past the eighth are dropped without failing the document.
TEST(WatcherInfo, TenWatchersGiveTheFirstEightInOrder)
{
    const auto list = stack::parseWatcherInfo(document("watcherinfo", 10));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->watchers.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(list->watchers[i].uri, QStringLiteral("sip:user%1@example.com").arg(i));
        EXPECT_EQ(list->watchers[i].id, QStringLiteral("w%1").arg(i));
        EXPECT_EQ(list->watchers[i].status, stack::WatcherStatus::Pending);
    }
}

// Status words match by exact case, so "Pending" is Other, as are "terminated" and a missing
// status attribute. The root may be prefixed or have no namespace, but a different root name, an
// unclosed element or a DOCTYPE fails the whole document.
TEST(WatcherInfo, RootsAndStatuses)
{
    struct Case {
        QByteArray xml;
        bool parsed;
        stack::WatcherStatus status;
    } cases[] = {
        {document("ns:watcherinfo", 1, "active"), true, stack::WatcherStatus::Active},
        {document("watcherinfo", 1, "waiting"), true, stack::WatcherStatus::Waiting},
        {document("watcherinfo", 1, "terminated"), true, stack::WatcherStatus::Other},
        {document("watcherinfo", 1, "Pending"), true, stack::WatcherStatus::Other},
        {"<watcherinfo><watcher-list><watcher>sip:a@b</watcher></watcher-list></watcherinfo>", true,
         stack::WatcherStatus::Other},
        {document("watcher", 1), false, {}},
        {"<watcherinfo><watcher-list>", false, {}},
        {"<!DOCTYPE w [<!ENTITY x \"y\">]><watcherinfo>&x;</watcherinfo>", false, {}},
    };
    for (const Case& c : cases) {
        QString error;
        const auto list = stack::parseWatcherInfo(c.xml, &error);
        ASSERT_EQ(bool(list), c.parsed) << c.xml.constData();
        if (!list) {
            // A failed parse has to give a reason as well as an empty result.
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_EQ(list->watchers.size(), 1);
        EXPECT_EQ(list->watchers[0].status, c.status) << c.xml.constData();
    }
}

TEST(WatcherInfo, NotifyBodies)
{
    const QByteArray winfo = document("watcherinfo", 2);
    // The watcher document is the second part, so the reader has to pass over the PIDF part to
    // find it.
    const QByteArray multipart = "--b1\r\nContent-Type: application/pidf+xml\r\n\r\n<presence/>\r\n--b1\r\n"
                                 "Content-Type: application/watcherinfo+xml\r\n\r\n"
        + winfo + "\r\n--b1--\r\n";
    // The fifth row cuts this body before its second part and closes it again, leaving a valid
    // multipart body with nothing to read.
    struct Case {
        QString type;
        QByteArray body;
        int watchers; // -1: nothing read
    } cases[] = {
        {QStringLiteral("application/watcherinfo+xml"), winfo, 2},
        {QStringLiteral("Application/WatcherInfo+XML;charset=utf-8"), winfo, 2},
        {QStringLiteral("multipart/related;boundary=\"b1\""), multipart, 2},
        {QStringLiteral("multipart/mixed; boundary=b1"), multipart, 2},
        {QStringLiteral("multipart/related;boundary=b1"),
         multipart.left(multipart.indexOf("--b1\r\nContent-Type: application/w")) + "--b1--", -1},
        {QStringLiteral("application/pidf+xml"), "<presence/>", -1},
    };
    for (const Case& c : cases) {
        const auto list = stack::readWatcherInfoBody(c.type, c.body);
        EXPECT_EQ(list ? int(list->watchers.size()) : -1, c.watchers) << c.type.toStdString();
    }
}

TEST(WatcherInfo, ResubscribeDelays)
{
    // For these two reasons and for code 481 the delay is a fixed 500 ms; the last argument, 1234,
    // has no effect on it.
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(200, QStringLiteral("timeout"), 0, 1234), 500);
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(200, QStringLiteral("deactivated"), 0, 1234), 500);
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(481, QString(), 0, 1234), 500);
    // The third argument is in seconds and the result in milliseconds: 30 becomes 30000.
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(200, QStringLiteral("probation"), 30, 1234), 30000);
    // Otherwise the last argument spreads the delay around five minutes, from 297500 up to 297500
    // + 4999 = 302499 ms. A value as large as 99999 still stays within that range.
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(200, QStringLiteral("giveup"), 0, 0), 297500);
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(200, QStringLiteral("noresource"), 0, 4999), 302499);
    EXPECT_EQ(presence::watcherInfoResubscribeDelayMs(200, QString(), 0, 99999), 302499);
}

} // namespace
