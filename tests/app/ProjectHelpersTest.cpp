/*
 * Checks three helpers of the application: one that turns a format and a dictionary into text, one
 * that builds SIP addresses for the history and takes them apart, and one that gives the group
 * chat its names, contacts and notifications. The formatter depends on its arguments alone. The
 * other two look up their services in the Askable registry and the Transform table, so the fakes
 * must be registered there before a helper is used. Both places are shared by the whole process,
 * which is why the fixtures empty them again.
 */
#include "AppTestSupport.h"
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "app/Keys.h"
#include "app/OfflineHistoryTolvHelper.h"
#include "app/TolvPBXGroupChatProvider.h"
#include "app/UtilsFormat.h"
#include "calling/Keys.h"
#include "contacts/Keys.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "messaging/Keys.h"
#include "messaging/ui/Keys.h"
#include "support/QtPrinters.h"

using namespace app_test;

namespace {

struct FormatCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and made
    // of letters and digits.
    const char* name;
    QString format;
    QVariantMap dictionary;
    QString expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, TextOfAFormat)
{
    const auto& c = GetParam();
    EXPECT_EQ(UtilsFormat::specialValueForFormat(c.format, c.dictionary), c.expected);
}

// A format that is not a key of the dictionary: it asks for a sentence describing the whole
// dialing rule.
const QString kRule = "$DIALINGRULE$";

// A rule without a type counts as an added prefix, while an unknown type such as swap gives an
// empty text even when a suffix is set. A missing value is shown as "", but an empty suffix is
// left out altogether. In an ordinary format a missing key takes its separator with it: user@host
// with only the host known gives example.test, not @example.test.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTest,
    ::testing::Values(
        FormatCase{"remove",
                   kRule,
                   {{"dialingRulePrefixType", "remove"}, {"dialingRulePrefixRemove", "00"}},
                   "Remove prefix 00"},
        FormatCase{"addWithoutValue", kRule, {}, "Add prefix \"\""},
        FormatCase{"addWithSuffix",
                   kRule,
                   {{"dialingRulePrefixAdd", "+49"}, {"dialingRuleSufix", "#"}},
                   "Add prefix +49 + suffix #"},
        FormatCase{"emptySuffix", kRule, {{"dialingRulePrefixAdd", "+49"}, {"dialingRuleSufix", ""}}, "Add prefix +49"},
        FormatCase{"replace",
                   kRule,
                   {{"dialingRulePrefixType", "replace"},
                    {"dialingRulePrefixReplaceFrom", "0"},
                    {"dialingRulePrefixReplaceTo", "+49"}},
                   "Prefix 0 into +49"},
        FormatCase{"replaceMissingTo",
                   kRule,
                   {{"dialingRulePrefixType", "replace"}, {"dialingRulePrefixReplaceFrom", "0"}},
                   "Prefix 0 into \"\""},
        FormatCase{"otherType", kRule, {{"dialingRulePrefixType", "swap"}, {"dialingRuleSufix", "#"}}, ""},
        FormatCase{"twoKeys", "user@host", {{"user", "alice"}, {"host", "example.test"}}, "alice@example.test"},
        FormatCase{"firstMissing", "user@host", {{"host", "example.test"}}, "example.test"},
        FormatCase{"oneKey", "user", {{"user", "alice"}}, "alice"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands in for the message centre: conversations() returns whatever a test has put in list.
class Messages : public QObject, public ConversationListing {
public:
    QVariantList conversations() override { return list; }
    QVariantList list;
};

class OfflineHistoryHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bare QObject is enough for the accounts manager, as these tests need it to be
        // registered but call nothing on it.
        core::Askable::registerConstValue(accounts, accounts::kAccountsMgrInstance.text());
        core::Askable::registerConstValue(messages, messaging::kMessageCenterMgr.text());
        // Address transformers of the shapes the SIP engine gives: "name" <sip:user@host>.
        core::Transform::registerTransformBlock(
            [](const QVariant& v, const QVariant&) {
                const QVariantMap m = v.toMap();
                const QString dn = m.value("displayNumber").toString();
                return QVariant((dn.isEmpty() ? QString() : dn + " ") + "<sip:" + m.value("to").toString() + ">");
            },
            messaging::kMessageCenterFromToEncodeTo);
        core::Transform::registerTransformBlock(
            [](const QVariant& v, const QVariant&) {
                const QVariantMap m = v.toMap();
                return QVariant(m.value("displayNumber").toString() + " <sip:" + m.value("from").toString() + ">");
            },
            messaging::kMessageCenterFromToEncodeFrom);
        core::Transform::registerTransformBlock(
            [](const QVariant& v, const QVariant&) {
                QString s = v.toString();
                return QVariant(s.remove('<').remove('>'));
            },
            messaging::kSipCoreUrlFullToshort);
        core::Transform::registerTransformBlock(
            [](const QVariant& v, const QVariant&) {
                return QVariant(v.toString().section('@', 0, 0).section(':', 1));
            },
            calling::kSipCoreUrlUser);
        core::Transform::registerTransformBlock(
            [](const QVariant& v, const QVariant&) { return QVariant(v.toString().section('"', 1, 1)); },
            "sipCore.url.displayName");
    }
    void TearDown() override
    {
        // One entry for each transformer registered in SetUp; one left out here would stay in the
        // table and answer later tests.
        for (const char* p : {"messageCenter.fromTo.encode.to", "messageCenter.fromTo.encode.from",
                              "sipCore.url.full.toshort", "sipCore.url.user", "sipCore.url.displayName"})
            core::Transform::unregisterTransformerForPurpouse(p);
        core::Askable::destroy();
    }
    std::shared_ptr<QObject> accounts = std::make_shared<QObject>();
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
};

TEST_F(OfflineHistoryHelperTest, HistoryRecordsBecomeAddresses)
{
    OfflineHistoryTolvHelper helper;
    EXPECT_EQ(helper.sipUriForDict({{"rs", "bob@example.test"}, {"dn", ""}}), "<sip:bob@example.test>");
    EXPECT_EQ(helper.sipUriForDict({{"rs", "bob@example.test"}, {"dn", "Bob"}}), "\"Bob\" <sip:bob@example.test>");
    EXPECT_EQ(helper.sipUriForDict({{"rs", QString("bo\u0002b@example.test")}, {"dn", "Bob"}}),
              "\"Bob\" <sip:bob@example.test>");
    EXPECT_TRUE(helper.createObjectWithEmptyDisplayName());
}

// The display name comes from the server: it must stay one quoted string, never a header.
TEST_F(OfflineHistoryHelperTest, ServerDisplayNamesAreEscapedBeforeQuoting)
{
    OfflineHistoryTolvHelper helper;
    // Quotes and backslashes each get a backslash in front. CR and LF each turn into one space,
    // hence the two spaces in the third result. In the last case the escaped quote keeps the
    // second address inside the name, and the real one still follows it.
    const std::pair<QString, QString> cases[] = {
        {R"(Bo"b)", R"("Bo\"b" <sip:bob@example.test>)"},
        {R"(a\b)", R"("a\\b" <sip:bob@example.test>)"},
        {"Bob\r\nX-Injected: 1", R"("Bob  X-Injected: 1" <sip:bob@example.test>)"},
        {R"(x" <sip:evil@example.test>;)", R"("x\" <sip:evil@example.test>;" <sip:bob@example.test>)"},
    };
    for (const auto& [name, address] : cases)
        EXPECT_EQ(helper.sipUriForDict({{"rs", "bob@example.test"}, {"dn", name}}), address) << name.toStdString();
}

TEST_F(OfflineHistoryHelperTest, RemovesTheControlCharacters)
{
    EXPECT_EQ(OfflineHistoryTolvHelper::removeInvalidCharacters(QString("one\u0002two")), "onetwo");
    // U+0001 and U+0003 are removed but U+0004 stays: the helper drops certain characters, not the
    // whole control range.
    EXPECT_EQ(OfflineHistoryTolvHelper::removeInvalidCharacters(QString("\u0001a\u0003b\u0004")), QString("ab\u0004"));
}

TEST_F(OfflineHistoryHelperTest, LoginsAndDisplayNames)
{
    OfflineHistoryTolvHelper helper;
    // The three addresses vary one part at a time: annOther has Ann's name with another login, and
    // bob has Ann's login with another name. Only the pair with equal names and different logins,
    // ann and annOther, may give true; an address compared with itself gives false.
    const QString ann = "\"Ann\" <sip:ann@example.test>";
    const QString annOther = "\"Ann\" <sip:ann2@example.test>";
    const QString bob = "\"Bob\" <sip:ann@example.test>";
    EXPECT_EQ(helper.sipUriToLogin(ann), "ann");
    EXPECT_EQ(helper.sipUriToDisplayName(ann), "Ann");
    // Different display names: never "equal but login not".
    EXPECT_FALSE(helper.displayNameEqualButLoginNotFrom(ann, bob));
    EXPECT_FALSE(helper.displayNameEqualButLoginNotFrom(annOther, bob));
    EXPECT_TRUE(helper.displayNameEqualButLoginNotFrom(ann, annOther));
    EXPECT_FALSE(helper.displayNameEqualButLoginNotFrom(ann, ann));
}

TEST_F(OfflineHistoryHelperTest, ConversationThreadsGiveNamesAndLogins)
{
    messages->list = {QVariantMap{{"encodedFromTo", "\"Ann\" <sip:ann@example.test>"}}};
    OfflineHistoryTolvHelper helper;
    const QVariantList threads = helper.getDisplayNamesFromConversationThreads();
    ASSERT_EQ(threads.size(), 1);
    // Each thread pairs the login with a dictionary from the display name to the full address it
    // was found in.
    const QVariantMap thread = threads.at(0).toMap();
    EXPECT_EQ(thread.value("login").toString(), "ann");
    EXPECT_EQ(thread.value("dictionary").toMap(), (QVariantMap{{"Ann", "\"Ann\" <sip:ann@example.test>"}}));
}

TEST_F(OfflineHistoryHelperTest, LocalAddressIsTheDefaultAccounts)
{
    // The contact value serves as the display name and the username as the address. No server is
    // given, and none is expected in the result.
    core::Askable::registerConstValue(QVariantMap{{"username", "alice"}, {"contact", "Alice"}},
                                      accounts::kAccountsAccountsDef.text());
    OfflineHistoryTolvHelper helper;
    EXPECT_EQ(helper.localSipUri(), "\"Alice\" <sip:alice>");
}

// The accounts manager publishes its default account as an object, not a dictionary.
TEST_F(OfflineHistoryHelperTest, LocalAddressIsReadFromAnAccountObject)
{
    // This account does have a server, example.test, yet the expected address is the same as for
    // the dictionary: the host is not part of it.
    auto account = accounts::Member::create(1, "alice", "secret", "example.test");
    account->setValueForKey(QString("Alice"), "contact");
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    OfflineHistoryTolvHelper helper;
    EXPECT_EQ(helper.localSipUri(), "\"Alice\" <sip:alice>");
    TolvPBXGroupChatProvider provider;
    EXPECT_EQ(provider.getMyGroupChatDisplayName(), "alice");
}

TEST_F(OfflineHistoryHelperTest, RequiresTheAccountsAndMessageServices)
{
    // The accounts object stays registered, so the absence of the message centre alone must make
    // the constructor throw.
    core::Askable::unregisterKey(messaging::kMessageCenterMgr);
    EXPECT_THROW(OfflineHistoryTolvHelper(), core::ProgrammingError);
}

// Looks contacts up by login. An unknown login gives an invalid QVariant, which makes the provider
// fall back to the display name sent with the message.
class Finder : public QObject, public CallItemFinderProtocol {
public:
    QVariant find(const QString& login) override { return contacts.value(login); }
    QVariantMap contacts;
};

struct NotificationCase {
    const char* name;
    bool active;
    int multitasking;
    QString fromWho;
    QString text;
    // What the attachment reader answers in this case; it matters only when the text is an
    // attachment mark.
    int attachmentType;
    bool presented;
    // Compared only when a notification is expected.
    QString body;
};

void PrintTo(const NotificationCase& c, std::ostream* os) { *os << c.name; }

// ApplicationFixture already brings the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring that base in a second time.
class GroupChatNotificationTest : public ApplicationFixture, public ::testing::WithParamInterface<NotificationCase> {
protected:
    void TearDown() override
    {
        // The reader is static and its lambda refers to a local of the test body, which has
        // already returned, so it must be removed before anything calls it again.
        TolvPBXGroupChatProvider::setAttachmentTypeReader({});
        core::Transform::unregisterTransformerForPurpouse(calling::kSipCoreUrlUser);
        ApplicationFixture::TearDown();
    }
};

TEST_P(GroupChatNotificationTest, PresentsOnlyInTheBackgroundWithMultitasking)
{
    const auto& c = GetParam();
    core::Transform::registerTransformBlock(
        [](const QVariant& v, const QVariant&) { return QVariant(v.toString().section('@', 0, 0).section(':', 1)); },
        calling::kSipCoreUrlUser);
    auto finder = std::make_shared<Finder>();
    finder->contacts.insert("bob", contact("Bob Contact", {"sip:bob@example.test"}));
    core::Askable::registerConstValue(finder, app::kCtxCoreCallItemFinder.text());
    auto groupChat = std::make_shared<FakeGroupChat>();
    core::Askable::registerConstValue(groupChat, messaging::kGroupChatMgr.text());
    QList<platform::LocalNotification> presented;
    // The callback takes the place of the system's notifications and collects what would have been
    // shown.
    auto provider
        = std::make_shared<TolvPBXGroupChatProvider>([&](const platform::LocalNotification& n) { presented << n; });
    groupChat->setProvider(provider);
    TolvPBXGroupChatProvider::setAttachmentTypeReader([&](const QString&) { return c.attachmentType; });
    core::Utils::setObjectFromUserDefaultsForPath("useMultitasking", c.multitasking);
    auto& platformApp = platform::PlatformApplication::instance();
    if (c.active)
        platformApp.becomeActive();
    else
        platformApp.enterBackground();

    // The chat id, 1099511627776, does not fit in 32 bits, so the check on the notification's user
    // info fails if the id is narrowed on the way.
    provider->presentLocalNotificationForGroupChatMessage(QVariantMap{
        {"fromWho", c.fromWho}, {"displayName", "Message Name"}, {"text", c.text}, {"chatId", qint64(1) << 40}});

    ASSERT_EQ(presented.size(), c.presented ? 1 : 0);
    // The suppressed cases end here, as there is no notification to look into.
    if (!c.presented)
        return;
    const auto& n = presented.at(0);
    EXPECT_EQ(n.alertBody, c.body);
    EXPECT_EQ(n.soundName, "tm.caf");
    EXPECT_EQ(n.alertAction, "Open");
    EXPECT_EQ(n.userInfo.value("LN_TYPE_KEY").toString(), "LN_INCOMING_GC_MESSAGE_KEY");
    EXPECT_EQ(n.userInfo.value("LN_GC_ID_KEY").toLongLong(), qint64(1) << 40);
}

// Being active or having multitasking at 0 is each enough to suppress the notification. For an
// attachment mark, type 0 reads as a picture and 2 as an audio message, while the unknown 9 is
// still presented, with an empty body. The plain text cases also carry type 0 and still show their
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupChatNotificationTest,
    ::testing::Values(
        NotificationCase{"active", true, 1, "sip:bob@example.test", "hi", 0, false, ""},
        NotificationCase{"noMultitasking", false, 0, "sip:bob@example.test", "hi", 0, false, ""},
        NotificationCase{"knownSender", false, 1, "sip:bob@example.test", "hi", 0, true, "Bob Contact: hi"},
        NotificationCase{"unknownSender", false, 1, "sip:eve@example.test", "hi", 0, true, "Message Name: hi"},
        NotificationCase{"picture", false, 1, "sip:bob@example.test", "~[ATT 1]", 0, true,
                         "Bob Contact sent a picture"},
        NotificationCase{"audio", false, 1, "sip:bob@example.test", "~[ATT 1]", 2, true,
                         "Bob Contact sent an audio message"},
        NotificationCase{"unknownKind", false, 1, "sip:bob@example.test", "~[ATT 1]", 9, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationFixture, GroupChatProviderReadsContacts)
{
    auto store = std::make_shared<ContactStore>();
    // Only Ann is expected back. Bob has no SIP address, and Cid shows that having one is not
    // enough: he differs from Ann in the last argument and in having no plain number.
    store->contacts = {contact("Ann", {"+49", "sip:ann@example.test"}, 1), contact("Bob", {"+4930"}),
                       contact("Cid", {"sip:cid@example.test"}, 5)};
    core::Askable::registerConstValue(store, contacts::kCtxCoreInstance.text());
    core::Askable::registerConstValue(QVariantMap{{"username", "alice"}}, accounts::kAccountsAccountsDef.text());
    TolvPBXGroupChatProvider provider;
    const QVariantList natives = provider.getNativeContacts();
    ASSERT_EQ(natives.size(), 1);
    EXPECT_EQ(provider.getSortName(natives.at(0)), "Ann");
    // The login is the contact's SIP address with its scheme, not the plain number listed before
    // it.
    EXPECT_EQ(provider.getGroupChatLogin(natives.at(0)), "sip:ann@example.test");
    EXPECT_EQ(provider.getMyGroupChatDisplayName(), "alice");
    EXPECT_EQ(provider.getMaximumParticipantsValue(), 0);
}

} // namespace
