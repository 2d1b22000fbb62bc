/*
 * Feeds literal XML to the readers of presence documents and compares the result with the
 * application's numeric presence values. parsePidf takes a PIDF document directly, while
 * readPresenceBody goes by the content type, also reads XPIDF and multipart bodies, and answers
 * with Document, KeepPrevious or Unusable. presenceValueOf turns the open flag and the activity
 * into the number: 2 for open, 3 for closed, 4 for away and 5 for busy. The writer is checked by
 * reading its own output back, and the refresh delays are checked as a table of numbers.
 */
#include "stack/PresenceDocument.h"
#include "presence/EndpointPresencePort.h"
#include "presence/PresenceStatus.h"
#include "stack/RefreshMultiplier.h"
#include "stack/Types.h"

#include <gtest/gtest.h>

namespace {

using stack::PresenceActivity;

// Wraps inner in a presence root that declares the prefixes dm, rpid and op, so a case can use
// them without declaring them itself. Nothing is escaped here: inner has to be well-formed markup
// and entity has to fit inside a quoted attribute.
QByteArray doc(const char* inner, const char* entity = "sip:bob@example.org")
{
    return QByteArray("<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
                      "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
                      "xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
                      "xmlns:op=\"urn:oma:xml:prs:pidf:oma-pres\" entity=\"")
        + entity + "\">" + inner + "</presence>";
}

struct DocCase {
    // Becomes the last part of the test's name through the lambda that ends the list, so it has to
    // be unique and may hold only letters, digits and underscores.
    const char* name;
    QByteArray body;
    int status; // our presence value
    const char* note;
    const char* contact;
};

// An empty fixture that only carries the parameter type. Each DocCase runs as a test of its own,
// so one failing document does not hide the next.
class PresenceDocument : public testing::TestWithParam<DocCase> {};

TEST_P(PresenceDocument, GivesTheChosenTuplesPresence)
{
    const DocCase& c = GetParam();
    QString error;
    const auto info = stack::parsePidf(c.body, &error);
    // An assertion rather than an expectation, because the lines below dereference info. The
    // parser's own error text is printed when it refuses the document.
    ASSERT_TRUE(info) << error.toStdString();
    // The activity is passed as a plain int, so the numbers of stack::PresenceActivity have to
    // agree with what presenceValueOf expects. Reordering the enum would show up here.
    EXPECT_EQ(presence::presenceValueOf(info->open, int(info->activity)), c.status);
    EXPECT_EQ(info->note, QString::fromUtf8(c.note));
    EXPECT_EQ(info->contact, QString::fromUtf8(c.contact));
}

// The cases pin down which element decides. Closed beats an activity: a closed tuple with a busy
// person gives 3, not 5. Of two tuples, the one stamped 11:00 is taken over the one stamped 10:00,
// which gives 2 and the contact sip:new@h. A person stamped T1 does not apply to a tuple stamped
// T2, so its busy is dropped. A willingness of closed turns an open tuple into 3, but only if the
// person has an id, and the value Open with a capital does not lift a closed tuple.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceDocument,
    testing::Values(
        DocCase{"OpenTuple", doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple>"), 2, "", ""},
        DocCase{"ClosedTuple", doc("<tuple id=\"a\"><status><basic>closed</basic></status></tuple>"), 3, "", ""},
        DocCase{"AwayWithNote",
                doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple><dm:person id=\"p\">"
                    "<rpid:activities><rpid:away/></rpid:activities><dm:note>lunch</dm:note></dm:person>"),
                4, "lunch", ""},
        DocCase{"Busy",
                doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple><dm:person>"
                    "<rpid:activities><rpid:busy/></rpid:activities></dm:person>"),
                5, "", ""},
        DocCase{"OnThePhoneIsOnline",
                doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple><dm:person>"
                    "<rpid:activities><rpid:on-the-phone/></rpid:activities></dm:person>"),
                2, "", ""},
        DocCase{"OfflineBusyIsOffline",
                doc("<tuple id=\"a\"><status><basic>closed</basic></status></tuple><dm:person>"
                    "<rpid:activities><rpid:busy/></rpid:activities></dm:person>"),
                3, "", ""},
        DocCase{"NewestTupleWins",
                doc("<tuple id=\"a\"><status><basic>closed</basic></status><contact>sip:old@h</contact>"
                    "<timestamp>2024-01-01T10:00:00Z</timestamp></tuple>"
                    "<tuple id=\"b\"><status><basic>open</basic></status><contact>sip:new@h</contact>"
                    "<timestamp>2024-01-01T11:00:00Z</timestamp></tuple>"),
                2, "", "sip:new@h"},
        DocCase{"PersonOfAnotherMomentIgnored",
                doc("<tuple id=\"a\"><status><basic>open</basic></status><timestamp>T2</timestamp></tuple>"
                    "<dm:person><dm:timestamp>T1</dm:timestamp><rpid:activities><rpid:busy/></rpid:activities>"
                    "</dm:person>"),
                2, "", ""},
        DocCase{"WillingnessClosedWithPersonId",
                doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple><dm:person id=\"p1\">"
                    "<op:overriding-willingness><op:basic>closed</op:basic></op:overriding-willingness></dm:person>"),
                3, "", ""},
        DocCase{"WillingnessWithoutPersonIdIgnored",
                doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple><dm:person>"
                    "<op:overriding-willingness><op:basic>closed</op:basic></op:overriding-willingness></dm:person>"),
                2, "", ""},
        DocCase{"WillingnessCapitalOpenLeftAlone",
                doc("<tuple id=\"a\"><status><basic>closed</basic></status></tuple><dm:person id=\"p1\">"
                    "<op:overriding-willingness><op:basic>Open</op:basic></op:overriding-willingness></dm:person>"),
                3, "", ""}),
    [](const testing::TestParamInfo<DocCase>& info) { return info.param.name; });

TEST(PresenceDocumentSafety, RefusesDtdsEntitiesAndGarbage)
{
    // The first body declares an external entity on a local file; expanding it would copy that
    // file into the note. The others are cut short, have the wrong root element or are no XML at
    // all, the last one being 300 * 1024 = 307200 bytes of the same letter.
    const QByteArray cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE presence [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<presence><tuple><note>&x;</note></tuple></presence>",
        "<presence><tuple>",
        "",
        "<notpresence/>",
        QByteArray(300 * 1024, 'x'),
    };
    // Only the first 60 bytes are printed on failure, since one of the bodies is very long.
    for (const QByteArray& body : cases)
        EXPECT_FALSE(stack::parsePidf(body)) << body.left(60).toStdString();
}

TEST(PresenceDocumentBody, ReadsPidfMultipartAndLists)
{
    const QByteArray pidf = doc("<tuple id=\"a\"><status><basic>open</basic></status></tuple>");
    stack::PresenceInfo info;
    EXPECT_EQ(stack::readPresenceBody(QStringLiteral("application/pidf+xml"), pidf, &info),
              stack::PresenceBody::Document);
    EXPECT_TRUE(info.open);

    // The list part comes first, so the reader has to pass over it and go on to the PIDF part to
    // find a state.
    const QByteArray multipart = "--XX\r\nContent-Type: application/rlmi+xml\r\n\r\n<list/>\r\n--XX\r\n"
                                 "Content-Type: application/pidf+xml\r\n\r\n"
        + doc("<tuple id=\"a\"><status><basic>closed</basic></status></tuple>") + "\r\n--XX--\r\n";
    info = {};
    // Set to the opposite of what the document says, so the false checked below can only come from
    // reading it.
    info.open = true;
    // The type parameter is quoted, contains a slash and stands before the boundary, so the
    // boundary has to be found behind it.
    EXPECT_EQ(stack::readPresenceBody(QStringLiteral("multipart/related;type=\"application/rlmi+xml\";boundary=XX"),
                                      multipart, &info),
              stack::PresenceBody::Document);
    EXPECT_FALSE(info.open);

    // A list without any document is valid but tells nothing about the state. It is therefore kept
    // apart from Unusable, which the text/plain body below gets for its type.
    const QByteArray listOnly = "--XX\r\nContent-Type: application/rlmi+xml\r\n\r\n<list/>\r\n--XX--\r\n";
    EXPECT_EQ(stack::readPresenceBody(QStringLiteral("multipart/related;boundary=XX"), listOnly, &info),
              stack::PresenceBody::KeepPrevious);
    EXPECT_EQ(stack::readPresenceBody(QStringLiteral("text/plain"), "open", &info), stack::PresenceBody::Unusable);
}

TEST(PresenceDocumentXpidf, ReadsTheOlderFormatLikePidf)
{
    // Puts one or more address elements into an XPIDF document. Its DOCTYPE names an external DTD
    // but declares no entities, and such a document has to be accepted.
    const auto xpidf = [](const char* address) {
        return QByteArray("<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE presence PUBLIC \"-//IETF//DTD RFCxxxx XPIDF 1.0//EN\" \"xpidf.dtd\">\n"
                          "<presence><presentity uri=\"sip:carol@example.org;method=SUBSCRIBE\"/>"
                          "<atom id=\"1000\">")
            + address + "</atom></presence>";
    };
    // One open address is enough: in the last case the closed address comes first and the result
    // is still open. The substatus berightback has no activity of its own and is read as Away.
    struct Case {
        const char* name;
        QByteArray body;
        bool open;
        PresenceActivity activity;
    } cases[] = {
        {"Open", xpidf("<address uri=\"sip:carol@10.0.0.1\"><status status=\"open\"/></address>"), true,
         PresenceActivity::None},
        {"Closed", xpidf("<address uri=\"sip:carol@10.0.0.1\"><status status=\"closed\"/></address>"), false,
         PresenceActivity::None},
        {"Busy",
         xpidf("<address uri=\"sip:carol@10.0.0.1\"><status status=\"open\"/>"
               "<msnsubstatus substatus=\"busy\"/></address>"),
         true, PresenceActivity::Busy},
        {"BeRightBackIsAway",
         xpidf("<address uri=\"sip:carol@10.0.0.1\"><status status=\"open\"/>"
               "<msnsubstatus substatus=\"berightback\"/></address>"),
         true, PresenceActivity::Away},
        {"AnyOpenAddressCounts",
         xpidf("<address uri=\"sip:a@h\"><status status=\"closed\"/></address>"
               "<address uri=\"sip:b@h\"><status status=\"open\"/></address>"),
         true, PresenceActivity::None},
    };
    for (const Case& c : cases) {
        stack::PresenceInfo info;
        QString error;
        ASSERT_EQ(stack::readPresenceBody(QStringLiteral("application/xpidf+xml"), c.body, &info, &error),
                  stack::PresenceBody::Document)
            << c.name << ": " << error.toStdString();
        EXPECT_EQ(info.open, c.open) << c.name;
        EXPECT_EQ(info.activity, c.activity) << c.name;
        // The entity is the presentity's URI exactly as written, with its method parameter still
        // attached.
        EXPECT_EQ(info.entity, QStringLiteral("sip:carol@example.org;method=SUBSCRIBE")) << c.name;
        // Closed is tested first because it outweighs the activity, as with PIDF. For example,
        // open with berightback is Away and gives 4.
        EXPECT_EQ(presence::presenceValueOf(info.open, int(info.activity)),
                  !c.open                                    ? 3
                      : c.activity == PresenceActivity::Busy ? 5
                      : c.activity == PresenceActivity::Away ? 4
                                                             : 2)
            << c.name;
    }
    // In a multipart body, after the PIDF parts it would rather read.
    const QByteArray multipart = "--B\r\nContent-Type: application/xpidf+xml\r\n\r\n"
        + xpidf("<address uri=\"sip:c@h\"><status status=\"open\"/></address>") + "\r\n--B--\r\n";
    stack::PresenceInfo info;
    EXPECT_EQ(stack::readPresenceBody(QStringLiteral("multipart/related;boundary=B"), multipart, &info),
              stack::PresenceBody::Document);
    EXPECT_TRUE(info.open);
}

TEST(PresenceDocumentXpidf, RefusesEntitiesAndDocumentsWithoutAnAddress)
{
    // These fail for different reasons: a declared entity, a presentity without an address, a
    // DOCTYPE after the root element and a reference to an entity that was never declared.
    const QByteArray cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE presence [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<presence><atom><address uri=\"&x;\"><status status=\"open\"/></address></atom></presence>",
        "<presence><presentity uri=\"sip:a@h\"/></presence>",
        "<presence><atom><address uri=\"sip:a@h\"><status status=\"open\"/></address></atom></presence>"
        "<!DOCTYPE presence SYSTEM \"late.dtd\">",
        "<presence>&undeclared;</presence>",
        "",
    };
    // No place for the result is passed, so the reader has to give its verdict without writing
    // through the pointer.
    for (const QByteArray& body : cases)
        EXPECT_EQ(stack::readPresenceBody(QStringLiteral("application/xpidf+xml"), body, nullptr),
                  stack::PresenceBody::Unusable)
            << body.left(70).toStdString();
}

TEST(PresenceDocumentWriter, WhatWePublishReadsBack)
{
    // The note with angle brackets, an ampersand and quotes would break the document if the writer
    // did not escape it. The first case has a null note, which Qt compares equal to an empty one.
    struct Case {
        bool open;
        PresenceActivity activity;
        QString note;
        int status;
    } cases[] = {{true, PresenceActivity::None, {}, 2},
                 {true, PresenceActivity::Away, QStringLiteral("back <soon> & \"then\""), 4},
                 {true, PresenceActivity::Busy, QStringLiteral("in a meeting"), 5},
                 {false, PresenceActivity::None, QStringLiteral("gone"), 3}};
    for (const Case& c : cases) {
        const auto info = stack::parsePidf(
            stack::pidfDocument(QStringLiteral("sip:alice@example.org"), c.open, c.activity, c.note));
        ASSERT_TRUE(info);
        EXPECT_EQ(presence::presenceValueOf(info->open, int(info->activity)), c.status);
        EXPECT_EQ(info->note, c.note);
        EXPECT_EQ(info->entity, QStringLiteral("sip:alice@example.org"));
    }
}

TEST(PresenceRefreshMultiplier, DelayTable)
{
    // Products are cut to whole seconds, not rounded. The float 0.9f lies slightly below 0.9, so
    // 600 times it is about 539.99999; a float product would round that to 540, a double product
    // cut down gives 539. Likewise 0.5 x 1 gives 0, and a negative multiplier gives 0 instead of a
    // negative delay.
    struct Case {
        float multiplier;
        int granted;
        int delay;
    } cases[] = {{0.5f, 600, 300}, {0.9f, 600, 539}, {1.0f, 600, 600}, {0.5f, 1, 0}, {-1.0f, 600, 0}, {0.f, 600, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(stack::multipliedRefreshDelay(c.multiplier, c.granted), c.delay)
            << c.multiplier << " x " << c.granted;
    // Without the setting the stack's own rule applies: 600 granted, refreshed after 595.
    EXPECT_EQ(stack::defaultRefreshDelay(600), 595);
    // The multiplier is bound first and the granted time given later: 0.5 x 600 = 300, the same as
    // the first row of the table.
    EXPECT_EQ(stack::refreshDelayMultiplier(0.5f)(600), 300);
}

} // namespace
