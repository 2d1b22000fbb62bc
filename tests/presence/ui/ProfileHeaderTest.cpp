// The profile header and the presence chooser: dots, polling of a contact's presence, the
// chooser's presets and answers, and the own status published through Kamailio to a watcher.
#include "PresencePhone.h"
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "contacts/ContactPresenceSource.h"
#include "core/Askable.h"
#include "core/PresenceTypeReader.h"
#include "presence/Keys.h"
#include "presence/ui/PresenceButton.h"
#include "presence/ui/PresenceScreens.h"
#include "presence/ui/PresenceView.h"
#include "presence/ui/PresenceViewDelegate.h"
#include "presence/ui/SquareProfileHeaderView.h"
#include "support/FakeAccountStates.h"
#include "support/LoopWaits.h"
#include "support/TestPaths.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using presence_ui::PresenceButton;
using presence_ui::PresenceView;
using presence_ui::SquareProfileHeaderView;

namespace {

// Takes the presence manager's place under its key, as the source of statuses and the reader of
// presence types. The tests script its answer through the public fields and count how often it was
// asked.
class FakePresence : public QObject, public contacts::ContactPresenceSource, public core::PresenceTypeReader {
public:
    bool answers = false;
    int status = 2;
    QString text;
    // Mutable because obtainStatus is const but has to count its calls.
    mutable int asked = 0;

    // Counts the call even when it has no answer. In that case it returns false and leaves both
    // outputs untouched, so a header can't pick up a stale value from here.
    bool obtainStatus(int* out, QString* note, const QString&, const accounts::MemberProtocol*) const override
    {
        ++asked;
        if (!answers)
            return false;
        *out = status;
        *note = text;
        return true;
    }
    QVariantMap subscriptionsFor(const accounts::MemberProtocol*) const override { return {}; }
    void requestSubscription(const QString&, const accounts::MemberProtocol*) override {}
    void resignSubscription(const QString&, const accounts::MemberProtocol*) override {}
    std::optional<int> presenceTypeForAccount(const QVariant&) const override { return 1; }
};

// Keeps the answers in the order given, so a test that accepts twice on one chooser can tell the
// second from the first.
class Answers : public presence_ui::PresenceViewDelegate {
public:
    QList<std::pair<int, QString>> seen;
    void updatePresence(int status, const QString& text) override { seen.append({status, text}); }
};

// Starts each test from an empty registry holding just the default account, and empties it again
// afterwards so that nothing registered in a test reaches the next.
class ProfileHeader : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Askable::destroy();
        // With animations off, geometry and opacity have their final values as soon as a call
        // returns, and the tests can read them without running the loop.
        widgets::Environment::setAnimationsEnabled(false);
        me = accounts::Member::create(1, QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"));
        core::Askable::registerConstValue(me, accounts::kAccountsAccountsDef.text());
    }
    void TearDown() override { core::Askable::destroy(); }

    std::shared_ptr<accounts::Member> me;
};

// Reads the colour from the label's palette, so it holds for a button that paints its text that
// way.
QColor labelColor(const PresenceButton* button) { return button->statusLabel()->palette().color(QPalette::WindowText); }

// Statuses 2 to 5 have a colour each; 6 and 0 have none, which shows as an invalid QColor and a
// hidden dot, while the text is still displayed.
TEST_F(ProfileHeader, TheDotTakesTheStatusColourAndHidesForNoStatus)
{
    SquareProfileHeaderView header(QRect(0, 0, 320, 100));
    const QList<std::pair<int, QColor>> table{{2, QColor(119, 184, 0)},
                                              {3, QColor(107, 107, 107)},
                                              {4, QColor(255, 200, 46)},
                                              {5, QColor(243, 40, 55)},
                                              {6, QColor()},
                                              {0, QColor()}};
    for (const auto& [status, colour] : table) {
        header.updatePresenceUI(status, QStringLiteral("text %1").arg(status));
        EXPECT_EQ(header.statusColor(), colour) << status;
        // The header is never shown, so isVisible() would be false in any case; isHidden() tells
        // whether the dot itself was hidden.
        EXPECT_EQ(header.statusImage()->isHidden(), !colour.isValid()) << status;
        EXPECT_EQ(header.statusDescription()->text(), QStringLiteral("text %1").arg(status));
    }
    // A note that is a JSON object is shown by its text field, "brb" here, and not as the raw
    // object.
    header.updatePresenceUI(4, QStringLiteral("{\"text\":\"brb\",\"at\":1}"));
    EXPECT_EQ(header.statusDescription()->text(), QStringLiteral("brb"));
    // After the switch to a contact header with no number, a status passed this way leaves neither
    // colour nor text, not even those of the previous update.
    header.setHeaderType(1);
    header.updatePresenceUI(2, QStringLiteral("here"));
    EXPECT_FALSE(header.statusColor().isValid());
    EXPECT_TRUE(header.statusDescription()->text().isEmpty());
}

// A note is what a contact (or anyone who reaches its presence) wrote: markup in it is shown as
// written, never read.
TEST_F(ProfileHeader, NotesAreShownAsWrittenNotAsMarkup)
{
    // The format check is the one that counts: text() returns the string as set in either format,
    // but a QLabel left on automatic detection would render the tags in these notes as rich text.
    SquareProfileHeaderView header(QRect(0, 0, 320, 100));
    PresenceButton button;
    for (const QString& note :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(note.toStdString());
        header.updatePresenceUI(2, note);
        button.setRightLabelText(note);
        for (const QLabel* label : {header.statusDescription(), button.statusLabel()}) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), note);
        }
    }
}

// Looks for active QTimer objects at any depth below the given object. A timer begun with
// startTimer() has no such object and would not be found.
bool anyTimerRunning(const QObject& object)
{
    const auto timers = object.findChildren<QTimer*>();
    return std::any_of(timers.begin(), timers.end(), [](const QTimer* t) { return t->isActive(); });
}

// A header without an answer yet asks again only when an event says the answer may have changed:
// a state of the account it shows, from the accounts manager or the presence manager.
TEST_F(ProfileHeader, AHeaderAsksAgainOnTheAccountsEventsNotOnATimer)
{
    // Follows the number of questions through one header's life: 1 after setting it up, still 1
    // after another account's event, then 2, 3 and 4 for its own events. The count proves both
    // that an event leads to a question and that nothing else does.
    auto presence = std::make_shared<FakePresence>();
    core::Askable::registerConstValue(presence, presence::kPresenceMgr.text());
    const auto states = testing_support::FakeAccountStates::registered();
    struct Case {
        int type;
        const char* number;
    };
    // Runs the same sequence for a contact header with a number and for the own header made
    // tappable. The fake serves both rounds, so its answer and counter are reset at the start of
    // each.
    for (const Case& c : {Case{1, "sip:bob@127.0.0.1"}, Case{0, ""}}) {
        SCOPED_TRACE(c.type);
        presence->answers = false;
        presence->asked = 0;
        SquareProfileHeaderView header(QRect(0, 0, 320, 100));
        header.setHeaderType(c.type);
        if (c.type == 1)
            header.setSubscribedNumber(QString::fromLatin1(c.number));
        else
            header.setTapEnabled(true);
        // Setting up the header asks exactly once; the steps before it must not add questions of
        // their own.
        EXPECT_EQ(presence->asked, 1);
        EXPECT_FALSE(anyTimerRunning(header));
        EXPECT_FALSE(header.statusColor().isValid());

        // Another account's state: not asked.
        ASSERT_TRUE(states->tellOnGuiThread({me->uid() + 1, core::RegistrationState::Registered, 200, {}}));
        EXPECT_EQ(presence->asked, 1);
        // Its own account registering: asked, still no answer, still no timer.
        ASSERT_TRUE(states->tellOnGuiThread({me->uid(), core::RegistrationState::Registered, 200, {}}));
        // The fake still refuses to answer, so this is the moment at which a polling header would
        // start a timer.
        EXPECT_EQ(presence->asked, 2);
        EXPECT_FALSE(anyTimerRunning(header));
        // The presence handler learning it: asked, and the answer shows.
        presence->answers = true;
        presence->status = 5;
        presence->text = QStringLiteral("in a call");
        // Called directly, in place of the presence manager's notice to its listeners; the
        // argument is the uid of the account that changed.
        header.onAccountChange(me->uid());
        EXPECT_EQ(presence->asked, 3);
        EXPECT_EQ(header.statusColor(), QColor(243, 40, 55));
        EXPECT_EQ(header.statusDescription()->text(), QStringLiteral("in a call"));
        // The account going offline: asked again, and what it answers shows.
        presence->status = 3;
        // Status 3 with an empty note must replace the red dot and the text of the call.
        presence->text.clear();
        ASSERT_TRUE(states->tellOnGuiThread({me->uid(), core::RegistrationState::NotRegistered, 403, {}}));
        EXPECT_EQ(presence->asked, 4);
        EXPECT_EQ(header.statusColor(), QColor(107, 107, 107));
        EXPECT_FALSE(anyTimerRunning(header));
    }

    // The fake still answers with status 3 from the last round, so the first number can be given a
    // dot. Taking the number away must then leave none.
    SquareProfileHeaderView contact(QRect(0, 0, 320, 100));
    contact.setHeaderType(1);
    contact.setSubscribedNumber(QStringLiteral("sip:carl@127.0.0.1"));
    contact.setSubscribedNumber(QString());
    EXPECT_FALSE(contact.statusColor().isValid());
    testing_support::FakeAccountStates::unregister();
}

// An event has to match both the address and the account uid. The number is set with its sip:
// scheme while events carry the bare address, so the header must compare them without the scheme.
TEST_F(ProfileHeader, AContactHeaderFollowsEventsOfItsAddressOnItsAccountOnly)
{
    auto presence = std::make_shared<FakePresence>();
    core::Askable::registerConstValue(presence, presence::kPresenceMgr.text());
    SquareProfileHeaderView own(QRect(0, 0, 320, 100));
    // The own header shows the user's status, so an event about bob must not overwrite it, even
    // though it arrives on the same account.
    own.updatePresenceUI(2, QStringLiteral("mine"));
    own.onPresenceChange(QStringLiteral("bob@127.0.0.1"), 5, QStringLiteral("busy"), me->uid());
    EXPECT_EQ(own.statusDescription()->text(), QStringLiteral("mine"));

    SquareProfileHeaderView contact(QRect(0, 0, 320, 100));
    contact.setHeaderType(1);
    contact.setSubscribedNumber(QStringLiteral("sip:bob@127.0.0.1"));
    // Right address, wrong account.
    contact.onPresenceChange(QStringLiteral("bob@127.0.0.1"), 4, QStringLiteral("away"), me->uid() + 1);
    EXPECT_FALSE(contact.statusColor().isValid());
    // Right account, wrong address. After these two misses the dot is still without colour, so the
    // amber that follows can come just from the matching event.
    contact.onPresenceChange(QStringLiteral("carl@127.0.0.1"), 4, QStringLiteral("away"), me->uid());
    EXPECT_FALSE(contact.statusColor().isValid());
    contact.onPresenceChange(QStringLiteral("bob@127.0.0.1"), 4, QStringLiteral("away"), me->uid());
    EXPECT_EQ(contact.statusColor(), QColor(255, 200, 46));
    EXPECT_EQ(contact.statusDescription()->text(), QStringLiteral("away"));
    EXPECT_FALSE(anyTimerRunning(contact));
}

// A tap toggles between the small avatar and the enlarged one, which keeps its top left corner.
// The status dot is faded out meanwhile so that it doesn't lie on the picture.
TEST_F(ProfileHeader, ATappedAvatarGrowsToItsPictureAtMost200PointsAndShrinksBack)
{
    SquareProfileHeaderView header(QRect(0, 0, 320, 100));
    header.setAllowAvatarMaximize(true);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    header.setAvatar(picture);
    const QRect small = header.avatarImage()->geometry();
    // Growing can be seen only if the avatar starts below the 200 point limit.
    ASSERT_LT(small.width(), 200);
    header.onAvatarTap();
    EXPECT_TRUE(header.avatarMaximized());
    // The 400 x 300 picture exceeds the limit in both directions, so both sides are cut to 200 and
    // the result is square.
    EXPECT_EQ(header.avatarImage()->geometry(), QRect(small.topLeft(), QSize(200, 200)));
    // The pointer is used again after the shrink, so the header must keep the same effect and
    // change its opacity instead of making a new one.
    auto* dotAlpha = qobject_cast<QGraphicsOpacityEffect*>(header.statusImage()->graphicsEffect());
    ASSERT_NE(dotAlpha, nullptr);
    EXPECT_EQ(dotAlpha->opacity(), 0.0);
    header.onAvatarTap();
    EXPECT_FALSE(header.avatarMaximized());
    EXPECT_EQ(header.avatarImage()->geometry(), small);
    EXPECT_EQ(dotAlpha->opacity(), 1.0);
    int pressed = 0;
    // A block set by the owner takes over the tap: it is called once and the avatar stays small,
    // although enlarging is still allowed.
    header.setOnAvatarPressedBlock([&] { ++pressed; });
    header.onAvatarTap();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(header.avatarMaximized());
}

// A button's tag is its status plus TagBase. Status 4 gives 205 and status 2 gives 203, which puts
// the base at 201. Statuses 0 and 6 have no button, so nothing is marked for them.
TEST_F(ProfileHeader, TheChooserMarksItsPresetAndPassesWhatIsChosen)
{
    struct Preset {
        int status;
        int marked; // the tag of the green button, 0 for none
    };
    for (const Preset preset : {Preset{4, 205}, Preset{2, 203}, Preset{0, 0}, Preset{6, 0}}) {
        PresenceView chooser(QRect(5, 0, 310, 320));
        Answers answers;
        chooser.setDelegate(&answers);
        chooser.setSelected(preset.status, QStringLiteral("back soon"));
        EXPECT_EQ(chooser.statusTextField()->text(), QStringLiteral("back soon"));
        ASSERT_EQ(chooser.statusButtons().size(), 4);
        for (PresenceButton* button : chooser.statusButtons()) {
            const bool marked = button->status() + PresenceButton::TagBase == preset.marked;
            EXPECT_EQ(button->isSelected(), marked) << preset.status;
            EXPECT_EQ(labelColor(button), marked ? QColor(0, 255, 0) : QColor(Qt::white)) << preset.status;
        }
        chooser.acceptButton()->click();
        ASSERT_EQ(answers.seen.size(), 1);
        // The preset comes back unchanged when nothing else is chosen, even 6, which no button
        // offers: the chooser keeps the status apart from the buttons.
        EXPECT_EQ(answers.seen.first(), std::make_pair(preset.status, QStringLiteral("back soon")));
    }
    PresenceView chooser(QRect(5, 0, 310, 320));
    Answers answers;
    chooser.setDelegate(&answers);
    // Accepting a chooser that was given no preset answers with 0, which stands for no status
    // chosen.
    chooser.acceptButton()->click();
    EXPECT_EQ(answers.seen.value(0).first, 0);
    chooser.setSelected(2, QString());
    // The position in the list is fixed, so the status is checked before the click to be sure that
    // the right button is meant.
    PresenceButton* busy = chooser.statusButtons().at(2);
    EXPECT_EQ(busy->status(), 5);
    busy->click();
    chooser.statusTextField()->setText(QStringLiteral("call me later"));
    chooser.acceptButton()->click();
    // Second answer of the same delegate. The click replaced the preset 2 with 5, and the text is
    // taken from the field at the time of accepting.
    EXPECT_EQ(answers.seen.value(1), std::make_pair(5, QStringLiteral("call me later")));
    // Marking is exclusive: choosing busy takes the mark from online.
    EXPECT_TRUE(busy->isSelected());
    EXPECT_FALSE(chooser.statusButtons().at(0)->isSelected());
    // Status buttons top to bottom: online, away, busy, offline, their centres 30 points apart.
    QList<int> statuses, centres;
    for (PresenceButton* button : chooser.statusButtons()) {
        statuses << button->status();
        centres << button->geometry().center().y();
    }
    EXPECT_EQ(statuses, (QList<int>{2, 4, 5, 3}));
    EXPECT_EQ(centres.at(1) - centres.at(0), 30);
}

TEST_F(ProfileHeader, EditingTheMessageListensForTapsOnTheChoosersParentOnly)
{
    QWidget parent;
    parent.resize(320, 480);
    // Owned by the parent widget, which deletes it at the end of the test.
    auto* chooser = new PresenceView(QRect(5, 0, 310, 320), &parent);
    EXPECT_EQ(chooser->tapTarget(), nullptr);
    // The focus events are sent by hand because the window is never shown and its field wouldn't
    // get real focus. The tap target is set while the field is being edited and cleared when focus
    // leaves.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(chooser->statusTextField(), &in);
    EXPECT_EQ(chooser->tapTarget(), &parent);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(chooser->statusTextField(), &out);
    EXPECT_EQ(chooser->tapTarget(), nullptr);
}

TEST_F(ProfileHeader, TheChooserPictureIsWritten)
{
    me->setValueForKey(4, QStringLiteral("presenceStatus"));
    me->setValueForKey(QStringLiteral("Out for lunch"), QStringLiteral("presenceMsg"));
    const QString file = testing_support::screenshotDir() + QStringLiteral("/presence_chooser.png");
    ASSERT_TRUE(presence_ui::PresenceScreens::saveScene(QStringLiteral("presenceChooser"), file));
    // A file that can't be read gives a null image of size 0 x 0, so comparing sizes also proves
    // that a valid picture was written.
    EXPECT_EQ(QImage(file).size(), widgets::Environment::keyWindowBounds().size());
    // A scene name that isn't known is reported as false.
    EXPECT_FALSE(presence_ui::PresenceScreens::saveScene(QStringLiteral("nothing"), file + QStringLiteral(".x")));
}

// The users known to the server. The phones below register under these names, so the two must
// agree.
const QList<testing_support::Kamailio::User> kUsers{{QStringLiteral("alice"), QStringLiteral("alice-pw")},
                                                    {QStringLiteral("bob"), QStringLiteral("bob-pw")}};

// Runs the whole path with real parts: the chooser's answer is stored on alice's account,
// published to the server, and passed on to bob, who subscribed before the change.
TEST_F(ProfileHeader, ChoosingBusyStoresAndPublishesItAndAWatcherSeesIt)
{
    // The fixture has registered its own account as the default; alice's must take that key, so
    // the registry is emptied first.
    core::Askable::destroy();
    testing_support::Kamailio kamailio{kUsers};
    kamailio.enablePresence();
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    presence_test::Phone alice(kamailio, QStringLiteral("alice"), 1);
    presence_test::Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(alice.registered() && bob.registered());
    core::Askable::registerConstValue(alice.memberRef(), accounts::kAccountsAccountsDef.text());
    core::Askable::registerConstValue(alice.presenceRef(), presence::kPresenceMgr.text());
    QWidget host;
    host.resize(widgets::Environment::keyWindowBounds().size());
    // The header opens its chooser through this presenter, found by its key; depth() tells how
    // many overlays are open.
    auto presenter = std::make_shared<widgets::OverlayPresenter>(&host);
    core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
    // Sent before alice changes anything, so that her new status reaches bob as a notification.
    bob.presence().requestSubscription(QStringLiteral("sip:alice@127.0.0.1"), bob.account());

    const auto account = alice.memberRef();
    account->setValueForKey(4, QStringLiteral("presenceStatus"));
    account->setValueForKey(QStringLiteral("brb"), QStringLiteral("presenceMsg"));
    auto* header = new SquareProfileHeaderView(QRect(0, 0, 320, 100), &host);
    header->setAccount(account);
    EXPECT_TRUE(header->acceptsTouches());
    header->setTapEnabled(true);
    // Stands for a tap on the right part of the header, which opens the chooser with the status
    // and message stored on the account, 4 and "brb".
    header->rightBackgroundTapped();
    PresenceView* chooser = header->presenceView();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(presenter->depth(), 1);
    EXPECT_EQ(chooser->currentSelectedButtonId(), 4);
    EXPECT_EQ(chooser->statusTextField()->text(), QStringLiteral("brb"));

    // No status chosen: nothing kept, nothing published.
    chooser->setSelected(0, QStringLiteral("ignored"));
    chooser->acceptButton()->click();
    // Closing the overlay leaves work for the event loop, so it is drained before the depth is
    // read.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(presenter->depth(), 0);
    EXPECT_EQ(account->valueForKey(QStringLiteral("presenceStatus")).toInt(), 4);
    EXPECT_EQ(account->valueForKey(QStringLiteral("presenceMsg")).toString(), QStringLiteral("brb"));

    header->rightBackgroundTapped();
    // Each opening has its own chooser, so the pointer must be fetched again; the earlier one went
    // with its closed overlay.
    chooser = header->presenceView();
    ASSERT_NE(chooser, nullptr);
    // Third from the top, which is busy with status 5.
    chooser->statusButtons().at(2)->click();
    chooser->statusTextField()->clear();
    chooser->acceptButton()->click();
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(presenter->depth(), 0);
    EXPECT_EQ(header->presenceView(), nullptr);
    EXPECT_EQ(account->valueForKey(QStringLiteral("presenceStatus")).toInt(), 5);
    // A cleared message is stored as an empty string. That differs from an invalid QVariant, so
    // "brb" was overwritten and the key not just removed.
    EXPECT_EQ(account->valueForKey(QStringLiteral("presenceMsg")), QVariant(QString()));
    EXPECT_EQ(header->statusColor(), QColor(243, 40, 55));
    const QString aliceKey = QStringLiteral("alice@127.0.0.1");
    // The status travels over the network, so bob gets up to 8 seconds. On failure the last status
    // he saw and the end of the server's output are printed.
    EXPECT_TRUE(presence_test::spinUntil([&] { return bob.seen().lastStatusOf(aliceKey) == 5; }, 8000))
        << "bob saw " << bob.seen().lastStatusOf(aliceKey) << "\n"
        << kamailio.output().right(2000).toStdString();
    int own = 0;
    QString text;
    // An empty address asks for the account's own status, which must agree with what was
    // published.
    EXPECT_TRUE(alice.presence().obtainStatus(&own, &text, QString(), alice.account()));
    EXPECT_EQ(own, 5);
    // The header goes while the registry and the phones still exist. The registry is then emptied
    // before the phones leave scope, because it refers to alice's account and presence objects.
    delete header;
    core::Askable::destroy();
}

} // namespace
