// The display-name transformer over every kind of party, and the presence of contacts and their
// items as the default account's presence service reports it.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "calling/Keys.h"
#include "contacts/ContactPresenceSource.h"
#include "contacts/ContactV2.h"
#include "contacts/DisplayNameTransformer.h"
#include "contacts/PresenceText.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/Transform.h"
#include "messaging/Keys.h"
#include "platform/UserDefaults.h"
#include "sip/SipUrlTransformer.h"

#include <QMap>
#include <QObject>
#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Plays the presence service: it answers from tables the test fills in and records the calls that
// reach it, so a test can check both the answer and whether the service was asked at all.
class FakePresence : public QObject, public ContactPresenceSource {
public:
    QMap<QString, std::pair<int, QString>> known;
    QStringList watched;
    QStringList requested, resigned;
    // Mutable because obtainStatus() is const but still has to log the address.
    mutable QStringList asked;

    // False means that no account was given. An unknown address still returns true but leaves
    // status and note untouched, so the caller's own starting values decide what is shown.
    bool obtainStatus(int* status, QString* note, const QString& address,
                      const accounts::MemberProtocol* account) const override
    {
        // Logged before the account is checked: an empty list therefore proves that the service
        // was not called, not merely that it refused.
        asked << address;
        if (!account)
            return false;
        if (!known.contains(address))
            return true;
        *status = known.value(address).first;
        *note = known.value(address).second;
        return true;
    }
    QVariantMap subscriptionsFor(const accounts::MemberProtocol*) const override
    {
        // Built anew on each call, so a test that changes the watched list sees the effect at
        // once.
        return {{QStringLiteral("watched"), watched}};
    }
    void requestSubscription(const QString& address, const accounts::MemberProtocol*) override { requested << address; }
    void resignSubscription(const QString& address, const accounts::MemberProtocol*) override { resigned << address; }
};

// Offers its party and its name as Qt properties, which can be read by name without knowing this
// class. As it is declared in a .cpp file with Q_OBJECT, the generated .moc file has to be
// included at the end.
class Conversation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString encodedFromTo READ encodedFromTo)
    Q_PROPERTY(QString displayName READ displayName)
public:
    Conversation(QString party, QString name)
        : party_(std::move(party))
        , name_(std::move(name))
    {
    }
    QString encodedFromTo() const { return party_; }
    QString displayName() const { return name_; }

private:
    QString party_, name_;
};

// The item has no parent contact until it is added to one, which is what the cases of an item
// alone rely on.
SubaccountRef itemWith(const QString& callItem)
{
    auto item = std::make_shared<ContactV2Subaccount>();
    item->setCallItem(callItem);
    return item;
}

// Empty names are not set at all, so a contact without names stays as create() made it. Items keep
// the order of the list, so the first one has index 0.
std::shared_ptr<ContactV2> contactWith(const QString& first, const QString& last, const QStringList& items)
{
    auto contact = ContactV2::create();
    if (!first.isEmpty())
        contact->setFirstName(first);
    if (!last.isEmpty())
        contact->setLastName(last);
    for (const QString& item : items)
        contact->addSubaccount(itemWith(item));
    return contact;
}

// The registry and the askable values are shared by the whole process. SetUp() therefore starts
// from a cleared state, and TearDown() takes back what was registered, including the block that
// captures this fixture.
class DisplayNamePresence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops values left by earlier tests; a default account that stayed behind would spoil the
        // test that runs without one.
        core::Askable::destroy();
        sip::SipUrlTransformer::registerAsTransformer();
        DisplayNameTransformer::registerAsTransformer();
        ann = contactWith(QStringLiteral("Ann"), QStringLiteral("Smith"), {QStringLiteral("sip:ann@example.org")});
        core::Transform::registerTransformBlock(
            [this](const QVariant& value, const QVariant&) -> QVariant {
                if (value.toString() == QLatin1String("ann@example.org"))
                    return core::ref(std::static_pointer_cast<ContactV2Subaccount>(ann->subAccounts().first()));
                return {};
            },
            calling::kCtxCoreContactInexact);
        core::Transform::registerTransformBlock(
            [](const QVariant& value, const QVariant&) -> QVariant {
                return value.toString().section(QChar(0x02), 1, 1).section(QChar(0x03), 0, 0);
            },
            messaging::kMessageCenterFromToSipurl);
        setShort(false);
    }
    void TearDown() override
    {
        // The setting lives in the shared user defaults, so the short form of one test would
        // otherwise carry over into the next.
        setShort(false);
        DisplayNameTransformer::unregisterAsTransformer();
        sip::SipUrlTransformer::unregisterAsTransformer();
        core::Transform::unregisterTransformerForPurpouse(calling::kCtxCoreContactInexact);
        core::Transform::unregisterTransformerForPurpouse(messaging::kMessageCenterFromToSipurl);
        core::Askable::destroy();
    }
    static void setShort(bool on)
    {
        platform::UserDefaults::standard().setObject(QStringLiteral("useShortURLOnScreens"), on);
    }
    static QString nameOf(const QVariant& value)
    {
        return core::Transform::transform(value, DisplayNameTransformer::purpose).toString();
    }
    // Not part of SetUp(), so that a test can register the presence service without an account.
    void withDefaultAccount()
    {
        core::Askable::registerConstValue(
            accounts::Member::create(1, QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("example.org")),
            accounts::kAccountsAccountsDef.text());
        core::Askable::registerConstValue(presence, core::kPresenceMgr.text());
    }

    std::shared_ptr<ContactV2> ann;
    std::shared_ptr<FakePresence> presence = std::make_shared<FakePresence>();
};

// The value is a function because it is called after the row's short or long form has been set.
struct NameCase {
    const char* what;
    bool shortForm;
    std::function<QVariant()> value;
    QString expected;
};

TEST_F(DisplayNamePresence, EveryKindOfPartyIsNamed)
{
    const auto unnamed = contactWith({}, {}, {QStringLiteral("sip:nobody@example.org")});
    const auto orphan = itemWith(QStringLiteral("sip:carl@example.org"));
    const auto account
        = accounts::Member::create(3, QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("x"));
    // The escape "\x02" ends where it should because "s" is no hexadecimal digit; a letter from a
    // to f right after it would be read as part of the number.
    const auto named
        = std::make_shared<Conversation>(QStringLiteral("\x02sip:dora@example.org\x03"), QStringLiteral("Dora"));
    // With an empty display name the conversation has to be named by its party's address.
    const auto bare = std::make_shared<Conversation>(QStringLiteral("\x02sip:eve@example.org\x03"), QString());
    // Carries a name of its own that differs from Ann's, so the expected "Ann Smith" shows that
    // the contact takes precedence.
    const auto annConversation
        = std::make_shared<Conversation>(QStringLiteral("\x02sip:ann@example.org\x03"), QStringLiteral("Old name"));
    // Leads from a conversation to its contact, and does so for Ann's address alone; the other two
    // conversations get an invalid answer and fall back to their own data. It is registered for
    // this test and removed at its end.
    core::Transform::registerTransformBlock(
        [this](const QVariant& value, const QVariant&) -> QVariant {
            const auto conversation = core::as<Conversation>(value);
            if (conversation && conversation->encodedFromTo().contains(QLatin1String("ann@")))
                return core::ref(ann);
            return {};
        },
        messaging::kSmsToCtxV2);
    const QList<NameCase> cases{
        {"a contact without names", false, [&] { return core::ref(unnamed); }, QStringLiteral("UNNAMED")},
        {"an item of a contact", false,
         [&] { return core::ref(std::static_pointer_cast<ContactV2Subaccount>(ann->subAccounts().first())); },
         QStringLiteral("Ann Smith")},
        {"an item alone", false, [&] { return core::ref(orphan); }, QStringLiteral("carl@example.org")},
        {"an item alone, short", true, [&] { return core::ref(orphan); }, QStringLiteral("carl")},
        {"an account", false, [&] { return core::ref(account); }, QStringLiteral("alice")},
        {"an address of a contact", false, [] { return QStringLiteral("sip:ann@example.org;transport=udp"); },
         QStringLiteral("Ann Smith")},
        {"a display part", false, [] { return QStringLiteral("\"Bob Jones\" <sip:bob@example.org>"); },
         QStringLiteral("Bob Jones")},
        {"an address, long", false, [] { return QStringLiteral("sip:bob@example.org"); },
         QStringLiteral("bob@example.org")},
        {"an address, short", true, [] { return QStringLiteral("sip:bob@example.org"); }, QStringLiteral("bob")},
        {"a conversation of a contact", false, [&] { return core::ref(annConversation); }, QStringLiteral("Ann Smith")},
        {"a named conversation", false, [&] { return core::ref(named); }, QStringLiteral("Dora")},
        {"a conversation by its party", true, [&] { return core::ref(bare); }, QStringLiteral("eve")},
    };
    for (const NameCase& c : cases) {
        setShort(c.shortForm);
        EXPECT_EQ(nameOf(c.value()), c.expected) << c.what;
    }
    EXPECT_FALSE(core::Transform::transform(42, DisplayNameTransformer::purpose).isValid());
    // Called directly, past the registry, with a purpose the transformer does not answer.
    EXPECT_FALSE(
        DisplayNameTransformer().transform(QStringLiteral("sip:bob@example.org"), QStringLiteral("other")).isValid());
    core::Transform::unregisterTransformerForPurpouse(messaging::kSmsToCtxV2);
}

TEST_F(DisplayNamePresence, WithoutADefaultAccountEveryStatusIsUnknown)
{
    core::Askable::registerConstValue(presence, core::kPresenceMgr.text());
    presence->known.insert(QStringLiteral("ann@example.org"), {2, QStringLiteral("here")});
    presence->watched = QStringList{QStringLiteral("ann@example.org")};
    // Both start with values that differ from the expected ones, so 6 and the empty text must
    // really have been written.
    int status = 0;
    QString text = QStringLiteral("stale");
    ann->presenceStatus(&status, &text);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(ann->presenceStatus(), 6);
    EXPECT_EQ(ann->presenceStatusText(), QString());
    EXPECT_FALSE(ann->subscribedToPresence());
    // Without an account a request to subscribe is dropped before it reaches the service, as the
    // empty lists below show.
    ann->setSubscribedToPresence(true);
    EXPECT_TRUE(presence->requested.isEmpty());
    EXPECT_TRUE(presence->asked.isEmpty());
}

TEST_F(DisplayNamePresence, StatusTextsThatAreJsonObjectsShowTheirText)
{
    withDefaultAccount();
    // The expected texts hold only while status texts are read as JSON, so the test stops here
    // otherwise.
    ASSERT_TRUE(presenceTextsAreJson());
    // An object shows its "text", or nothing if it has none. An array, broken JSON and plain words
    // are shown as they were sent.
    const QList<std::pair<QString, QString>> texts{
        {QStringLiteral("{\"text\":\"at lunch\",\"since\":12}"), QStringLiteral("at lunch")},
        {QStringLiteral("plain words"), QStringLiteral("plain words")},
        {QStringLiteral("{\"since\":12}"), QString()},
        {QStringLiteral("[1,2]"), QStringLiteral("[1,2]")},
        {QStringLiteral("{broken"), QStringLiteral("{broken")},
    };
    for (const auto& [sent, shown] : texts) {
        // Inserting under the same address replaces the previous entry, so each round is answered
        // with its own text.
        presence->known.insert(QStringLiteral("ann@example.org"), {4, sent});
        EXPECT_EQ(ann->subAccounts().first()->presenceStatusText(), shown) << sent.toStdString();
        EXPECT_EQ(ann->subAccounts().first()->presenceStatus(), 4);
    }
}

TEST_F(DisplayNamePresence, AContactShowsItsSipItemsPresenceAndItsDefaultItemsWatch)
{
    withDefaultAccount();
    auto mixed = contactWith(QStringLiteral("Mia"), {},
                             {QStringLiteral("gsm:+4912345"), QStringLiteral("sip:mia@example.org")});
    presence->known.insert(QStringLiteral("mia@example.org"), {5, QStringLiteral("meeting")});
    int status = 0;
    QString text;
    // The call with two results finds the SIP item at index 1, although the default item is the
    // number at index 0.
    mixed->presenceStatus(&status, &text);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(text, QStringLiteral("meeting"));
    // The single answers follow the default item, the number, whose address nobody knows.
    EXPECT_EQ(mixed->presenceStatus(), 6);

    // With the SIP item as default, the single answers agree with the call above.
    mixed->setDefaultSubAccIndex(1);
    EXPECT_EQ(mixed->presenceStatus(), 5);
    EXPECT_FALSE(mixed->subscribedToPresence());
    presence->watched = QStringList{QStringLiteral("mia@example.org")};
    EXPECT_TRUE(mixed->subscribedToPresence());
    mixed->setSubscribedToPresence(false);
    // The service is given the address without its "sip:" scheme.
    EXPECT_EQ(presence->resigned, QStringList{QStringLiteral("mia@example.org")});
    ann->subAccounts().first()->setSubscribedToPresence(true);
    EXPECT_EQ(presence->requested, QStringList{QStringLiteral("ann@example.org")});

    // Index 7 lies outside the two items: the contact then counts as having no default item and
    // answers unknown, empty and not subscribed.
    mixed->setDefaultSubAccIndex(7);
    EXPECT_EQ(mixed->presenceStatus(), 6);
    EXPECT_EQ(mixed->presenceStatusText(), QString());
    EXPECT_FALSE(mixed->subscribedToPresence());
    auto empty = ContactV2::create();
    // The variables still hold 5 and "meeting" from above, so a contact without items must
    // overwrite both.
    empty->presenceStatus(&status, &text);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(text, QString());
}

} // namespace

#include "DisplayNamePresenceTest.moc"
