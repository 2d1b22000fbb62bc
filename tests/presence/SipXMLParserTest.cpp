/*
 * Feeds presence documents to SipXMLParser and NOTIFY requests to PresenceSipPjNotify, and checks
 * which of them turn into a reported address, status and note. Small builders assemble the input:
 * pidf wraps tuple and person fragments into a document, and rlmiBody packs several such documents
 * into one multipart body. The parser tests call read directly, while the list test goes through
 * checkIfCanProcess, packetArrived and drain and collects its results in a callback. Log lines are
 * counted as well, because different kinds of rejection give the same empty result and can be told
 * apart by their message alone.
 */
#include "presence/SipXMLParser.h"
#include "presence/PresenceSipPjNotify.h"
#include "support/LogCapture.h"

#include <QMutex>
#include <gtest/gtest.h>

using presence::CombinedPresene;
using presence::PresenceSipPjNotify;
using presence::SipXMLParser;

namespace {

// What the engine's transformer does with "user[@host]": the host is kept, a bare user gets
// the default account's server.
QString userDomain(const QString& text)
{
    QString rest = text.section(QLatin1Char(';'), 0, 0);
    return rest.contains(QLatin1Char('@')) ? rest : rest + QStringLiteral("@server.example");
}

// An empty entity leaves the attribute out altogether instead of writing entity="", which is what
// the "no entity" row needs. Both arguments go in unescaped, so the caller has to pass text that
// is already valid XML.
QByteArray pidf(const QByteArray& entity, const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\""
           " xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\""
        + (entity.isEmpty() ? QByteArray() : " entity=\"" + entity + "\"") + ">" + inner + "</presence>";
}

// Lets a caller put its own declaration and DOCTYPE in front, since XML allows a declaration only
// at the very start. The document must contain "?>": without it indexOf gives -1 and mid(1) would
// cut off the first character.
QByteArray withoutDeclaration(const QByteArray& document) { return document.mid(document.indexOf("?>") + 2); }

// Counts messages, not occurrences: a message that holds the part twice still adds one.
int containing(const testing_support::LogCapture& log, const QString& part)
{
    int n = 0;
    for (const QString& message : log.messages())
        n += message.contains(part) ? 1 : 0;
    return n;
}

// The extra markup lands after the status element, as its sibling, which is where the note and
// contact rows need it. The basic text is not escaped, so the DTD row can pass "&e;" and have it
// stand as an entity reference.
QByteArray tuple(const QByteArray& basic, const QByteArray& extra = {})
{
    return "<tuple id=\"t\"><status><basic>" + basic + "</basic></status>" + extra + "</tuple>";
}

// Takes ready-made activity elements, so a row can give several of them and fix their order.
QByteArray person(const QByteArray& activities)
{
    return "<dm:person id=\"p\"><rpid:activities>" + activities + "</rpid:activities></dm:person>";
}

// The expected numbers show how the parts combine: open alone gives 2 and closed alone 3, away
// gives 4 over a closed tuple, busy gives 5 over an open tuple even with away after it, and a
// document with neither tuple nor person gives 6.
TEST(SipXMLParser, PresenceDocuments)
{
    struct Case {
        const char* what;
        QByteArray document;
        int status; // 0: nothing reported
        QString uri;
        QString note;
    } cases[] = {
        {"open", pidf("sip:bob@server.example", tuple("open")), 2, "bob@server.example", ""},
        {"closed, away", pidf("sip:bob@server.example", tuple("closed") + person("<rpid:away/>")), 4,
         "bob@server.example", ""},
        {"busy before away", pidf("sip:bob@server.example", tuple("open") + person("<rpid:busy/><rpid:away/>")), 5,
         "bob@server.example", ""},
        {"last basic decides", pidf("sip:bob@server.example", tuple("open") + tuple("closed")), 3, "bob@server.example",
         ""},
        {"note", pidf("sip:bob@server.example", tuple("open", "<note>at lunch</note>")), 2, "bob@server.example",
         "at lunch"},
        {"pres: and a bare user", pidf("pres:bob", tuple("open")), 2, "bob@server.example", ""},
        {"a foreign domain is kept", pidf("pres:bob@other.example", tuple("open")), 2, "bob@other.example", ""},
        {"the contact does not replace the entity",
         pidf("sip:bob@server.example", tuple("open", "<contact>sip:carol@server.example</contact>")), 2,
         "bob@server.example", ""},
        {"no tuple, no person", pidf("sip:bob@server.example", ""), 6, "bob@server.example", ""},
        {"no entity", pidf("", tuple("open")), 0, "", ""},
        {"an RLMI list", "<?xml version=\"1.0\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:l@s\"/>", 0, "",
         ""},
        {"another root", "<?xml version=\"1.0\"?><watcherinfo/>", 0, "", ""},
        {"not XML", "<presence", 0, "", ""},
        {"a DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e \"x\">]>"
             + withoutDeclaration(pidf("sip:bob@server.example", tuple("&e;"))),
         0, "", ""},
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
             + withoutDeclaration(pidf("sip:bob@server.example", "<note>&e;</note>")),
         0, "", ""},
        {"too large", pidf("sip:bob@server.example", "<note>" + QByteArray(300 * 1024, 'x') + "</note>"), 0, "", ""},
    };
    // One parser reads the whole table, so a row also fails when something is left over from the
    // row before it, such as the note "at lunch" showing up in the next result.
    SipXMLParser parser({}, &userDomain);
    parser.setForceAccountDomain(true);
    testing_support::LogCapture log;
    for (const Case& c : cases) {
        const auto read = parser.read(c.document, 3);
        // An empty result is turned into 0, which no row expects as a reported status, so one
        // comparison covers both outcomes. A mismatch ends the test here, because the log counts
        // below would be wrong anyway.
        ASSERT_EQ(read ? read->status : 0, c.status) << c.what;
        if (!read)
            continue;
        EXPECT_EQ(read->uri, c.uri) << c.what;
        EXPECT_EQ(read->note, c.note) << c.what;
        EXPECT_EQ(read->accId, 3);
    }
    EXPECT_EQ(containing(log, QStringLiteral("IGNORED, missformated presence xml, no URI found")), 1);
    EXPECT_EQ(containing(log, QStringLiteral("Unknown xml model: watcherinfo")), 1);
    // One for the internal entity and one for the external one: the DOCTYPE itself is refused,
    // whatever it declares.
    EXPECT_EQ(containing(log, QStringLiteral("a document type declaration is not accepted")), 2);
    // These are the unterminated root, the two documents with a DOCTYPE and the oversized one,
    // whose note alone is 300 * 1024 = 307200 bytes.
    EXPECT_EQ(containing(log, QStringLiteral("Error parsing presence xml")), 4);
}

// The three roots differ in one point each: the first has the right namespace but a prefix, the
// second is accepted, and the third has no prefix but another namespace.
TEST(SipXMLParser, MatchElementNeedsTheDeclarationOnTheElement)
{
    SipXMLParser parser;
    // Prefixed roots and namespaces declared elsewhere are not the documents we read.
    EXPECT_FALSE(parser.read("<p:presence xmlns:p=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:a@b\"/>", 0));
    // The element is empty, so acceptance rests on the root and its entity alone; a missing tuple
    // does not make a document unreadable.
    EXPECT_TRUE(parser.read("<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:a@b\"/>", 0));
    EXPECT_FALSE(parser.read("<presence xmlns=\"urn:other\" entity=\"sip:a@b\"/>", 0));
}

TEST(PresenceSipPjNotify, Headers)
{
    // The X-Note value contains the text "Content-Type: multipart/mixed" ahead of the real header.
    // A search that did not insist on the start of a line would return that instead.
    const QString header = QStringLiteral("Via: SIP/2.0/UDP h\r\nX-Note: Content-Type: multipart/mixed\r\n"
                                          "Content-Type:application/pidf+xml \t\r\nc: text/plain\r\nEvent: presence");
    // The blank after the colon is optional and not part of the value, but trailing blanks and the
    // "\r" stay in it. Code that compares the value has to allow for them.
    EXPECT_EQ(PresenceSipPjNotify::searchHeader(QStringLiteral("Content-Type"), header),
              QStringLiteral("application/pidf+xml \t\r"));
    // The name is taken literally: "c" finds the short form and not Content-Type, which begins
    // with the same letter and comes earlier.
    EXPECT_EQ(PresenceSipPjNotify::searchHeader(QStringLiteral("c"), header), QStringLiteral("text/plain\r"));
    // Event is the last line and has no line end, so its value carries no "\r".
    EXPECT_EQ(PresenceSipPjNotify::searchHeader(QStringLiteral("Event"), header), QStringLiteral("presence"));
    EXPECT_EQ(PresenceSipPjNotify::searchHeader(QStringLiteral("Expires"), header), QString());

    // Quotes around the boundary are removed, an unquoted one ends at the next semicolon, and the
    // parameter name matches in capitals too. An empty quoted boundary gives the same result as
    // none at all.
    struct Case {
        QString type, boundary;
    } cases[] = {
        {QStringLiteral("multipart/related;type=\"application/rlmi+xml\";boundary=\"UniqueBoundary\""),
         QStringLiteral("UniqueBoundary")},
        {QStringLiteral("multipart/related; boundary=abc123;type=\"application/rlmi+xml\""), QStringLiteral("abc123")},
        {QStringLiteral("multipart/mixed;BOUNDARY=x"), QStringLiteral("x")},
        {QStringLiteral("multipart/related;boundary=\"\""), QString()},
        {QStringLiteral("multipart/related"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresenceSipPjNotify::boundaryOf(c.type), c.boundary) << c.type.toStdString();
}

// Builds a list part followed by one PIDF part per member. The list names bob alone, so reports
// for carol and dave can only come from their own parts.
QString rlmiBody(const QString& boundary)
{
    QString body
        = QStringLiteral("--%1\r\nContent-Type: application/rlmi+xml;charset=\"UTF-8\"\r\n\r\n"
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
                         "uri=\"sip:alice-list@server.example\" version=\"1\" fullState=\"true\">"
                         "<resource uri=\"sip:bob@server.example\"><instance id=\"1\" state=\"active\" "
                         "cid=\"b@s\"/></resource></list>\r\n")
              .arg(boundary);
    const QList<QPair<QString, QString>> members{{QStringLiteral("bob"), QStringLiteral("open")},
                                                 {QStringLiteral("carol"), QStringLiteral("closed")},
                                                 {QStringLiteral("dave"), QStringLiteral("open")}};
    // The finished document is appended after arg has run, so a percent sign in it could not be
    // taken for a placeholder.
    for (const auto& [user, basic] : members)
        body += QStringLiteral("--%1\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <%2@s>\r\n"
                               "Content-Type: application/pidf+xml;charset=\"UTF-8\"\r\n\r\n")
                    .arg(boundary, user)
            + QString::fromUtf8(pidf(QStringLiteral("sip:%1@server.example").arg(user).toUtf8(), tuple(basic.toUtf8())))
            + QStringLiteral("\r\n");
    return body + QStringLiteral("--%1--").arg(boundary);
}

TEST(PresenceSipPjNotify, AListNotifyReportsEachMember)
{
    // The callback and the checks share seen under this lock, so the test does not depend on which
    // thread the callback runs on.
    QMutex lock;
    QList<CombinedPresene> seen;
    PresenceSipPjNotify notify(
        [&](const CombinedPresene& p) {
            QMutexLocker locker(&lock);
            seen.append(p);
        },
        &userDomain);
    testing_support::LogCapture log;
    // The same body is sent twice, with the boundary quoted and unquoted in the header; three
    // members each time give the six reports expected below.
    for (const QString& type : {QStringLiteral("multipart/related;type=\"application/rlmi+xml\";boundary=\"b-1\""),
                                QStringLiteral("multipart/related;type=\"application/rlmi+xml\";boundary=b-1")}) {
        const QString header = QStringLiteral("Event: presence\r\nContent-Type: ") + type;
        // The raw request holds the headers only; the body reaches packetArrived through the map.
        const QByteArray raw = ("NOTIFY sip:alice@h SIP/2.0\r\n" + header + "\r\n\r\n").toUtf8();
        ASSERT_TRUE(notify.checkIfCanProcess(QStringLiteral("NOTIFY"), raw, 1, {}));
        ASSERT_TRUE(notify.packetArrived(
            raw, QStringLiteral("NOTIFY"), 1,
            {{QStringLiteral("header"), header}, {QStringLiteral("body"), rlmiBody(QStringLiteral("b-1"))}}));
    }
    // Must finish before the reports are counted, and before the lock is taken: a callback waiting
    // for the lock while drain waits for the callback would hang the test.
    notify.drain();
    QMutexLocker locker(&lock);
    ASSERT_EQ(seen.size(), 6);
    const QStringList order{QStringLiteral("bob@server.example"), QStringLiteral("carol@server.example"),
                            QStringLiteral("dave@server.example")};
    // Reports must come in body order, NOTIFY after NOTIFY. For i = 4, 4 % 3 = 1 picks carol,
    // whose closed tuple gives 3.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(seen[i].uri, order[i % 3]);
        EXPECT_EQ(seen[i].status, i % 3 == 1 ? 3 : 2);
        EXPECT_EQ(seen[i].accId, 1);
    }
    // The text before the first delimiter, once per NOTIFY; the list part says nothing.
    EXPECT_EQ(containing(log, QStringLiteral("Ignoring, missformated content")), 2);
    EXPECT_EQ(containing(log, QStringLiteral("Unknown xml model")), 0);
}

TEST(PresenceSipPjNotify, WhatIsTaken)
{
    PresenceSipPjNotify notify([](const CombinedPresene&) {});
    // The method is checked before the content type counts: a MESSAGE is declined even with a PIDF
    // type. A NOTIFY with no Content-Type passes this first check on its Event header, and
    // packetArrived then declines it.
    struct Case {
        QString method;
        QByteArray raw;
        bool can;
    } cases[] = {
        {QStringLiteral("NOTIFY"), "NOTIFY x SIP/2.0\r\nContent-Type: application/pidf+xml\r\n\r\n", true},
        {QStringLiteral("NOTIFY"), "NOTIFY x SIP/2.0\r\nContent-Type: application/simple-message-summary\r\n\r\n",
         false},
        {QStringLiteral("NOTIFY"), "NOTIFY x SIP/2.0\r\nEvent: presence\r\n\r\n", true},
        {QStringLiteral("MESSAGE"), "MESSAGE x SIP/2.0\r\nContent-Type: application/pidf+xml\r\n\r\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notify.checkIfCanProcess(c.method, c.raw, 0, {}), c.can) << c.raw.constData();
    // Without a Content-Type value the engine keeps the request.
    EXPECT_FALSE(notify.packetArrived("NOTIFY x SIP/2.0\r\n\r\n", QStringLiteral("NOTIFY"), 0,
                                      {{QStringLiteral("header"), QStringLiteral("Event: presence")}}));
    // A multipart body without a boundary is dropped, whole.
    EXPECT_TRUE(
        PresenceSipPjNotify::documentsOf(QStringLiteral("multipart/related"), rlmiBody(QStringLiteral("b"))).isEmpty());
    // A body that is not multipart comes back unchanged as the one document.
    EXPECT_EQ(PresenceSipPjNotify::documentsOf(QStringLiteral("application/pidf+xml"), QStringLiteral("<x/>")),
              QStringList{QStringLiteral("<x/>")});
}

} // namespace
