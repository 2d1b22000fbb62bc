// The group chat screens over the real manager, its web API sender against the test HTTP server
// and the message store: the list's group rows, the group conversation screens, the group row
// cell and the group message rows.
#include "../GroupChatFixture.h"
#include "UiFixture.h"

#include "core/IOLayerImpl.h"
#include "core/ProgrammingError.h"
#include "messaging/AttachmentItem.h"
#include "messaging/AttachmentsModule.h"
#include "messaging/GroupChatIOInModule.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/ConversationViewAttachmentCell.h"
#include "messaging/ui/GroupChatAvatarChanges.h"
#include "messaging/ui/GroupChatCell.h"
#include "messaging/ui/GroupChatInvitationViewController.h"
#include "messaging/ui/GroupChatMessageListDatasource.h"
#include "messaging/ui/GroupChatSettingsViewController.h"
#include "messaging/ui/GroupChatViewController.h"
#include "messaging/ui/GroupScreensSupport.h"
#include "messaging/ui/MessageComposerView.h"
#include "messaging/ui/MessagingScreens.h"
#include "sip/SipInMessageParser.h"
#include "support/LoopWaits.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/ConversationTableView.h"
#include "widgets/Keys.h"
#include "widgets/MessageBar.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/TopBarControl.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <thread>

namespace {

using namespace messaging;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

// The owner is bob and alice, the login this client counts as its own, is a plain member, so a
// group built from this answer opens the member screen. The text under "gs" is what titles and
// rows show as "Team".
const QByteArray kTeam = R"({"gs":"Team","go":"bob","gm":[{"l":"bob","dn":"Bob"},{"l":"alice","dn":"Alice"}]})";

// What the screens ask of the shell's top bar.
class TopBar : public QObject, public widgets::TopBarControl {
public:
    void setMode(int value) override { shownMode = value; }
    int mode() const override { return shownMode; }
    void setAuxLabelText(const QString& text) override { title = text; }
    // No button exists here, so a test presses the right button by calling rightAction itself and
    // judges its state by right.
    QAbstractButton* rightActionButton() const override { return nullptr; }
    QAbstractButton* secondRightActionButton() const override { return nullptr; }
    void setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                              const QImage&) override
    {
        // A missing context or an empty action clears the button. A screen passing itself,
        // "goToGroupChatSettings" and a callable leaves that name here; a null context leaves an
        // empty string. The action is tested here, before the next line moves it away.
        right = context && action ? name : QString();
        // The stored callable follows the name and not the argument, so right and rightAction are
        // set or cleared together, and an action that came without a name is dropped as well.
        rightAction = right.isEmpty() ? std::function<void()>() : std::move(action);
    }
    void setSecondRightButtonAction(QObject*, const QString&, std::function<void()>, const QImage&) override {}

    int shownMode = 0;
    QString title;
    QString right;
    // Nothing ties this callable to the lifetime of its context, so call it only while the screen
    // that set it is alive.
    std::function<void()> rightAction;
};

// A screen of the other group screens' kind, made by name: it records the chat it was given.
class ChatTarget : public QWidget, public GroupChatScreenTarget {
public:
    void setGroupChat(qint64 id) override { chat = id; }
    // Starts at -1, an id no test uses, so a screen that was made but never given its chat fails
    // the comparison.
    qint64 chat = -1;
};

// Knows a single contact, carol. For other logins the lookup gives an invalid value, and the rows
// fall back to the display name the message carries. That lets a test tell "Carol Sorted" from the
// "Bob" that event() writes into each row.
struct ContactsProvider : messaging_test::Provider {
    QVariant findContactWithLogin(const QString& login) override
    {
        return login == "carol" ? QVariant(QStringLiteral("contact:carol")) : QVariant();
    }
    QString getSortName(const QVariant& contact) override
    {
        // The contact value is the plain string findContactWithLogin returned, which is why it can
        // be recognised by its text.
        return contact.toString() == "contact:carol" ? QStringLiteral("Carol Sorted") : QString();
    }
};

// Puts the real manager behind a scripted web service and a recording top bar. A test sets info,
// creates groups with group() or single rows with event(), then opens screens over them. Screens
// made with new or opened by a list are gathered in opened through take() and collect(), and
// TearDown deletes them while the manager and the store are still there.
class GroupChatScreensTest : public messaging_test::GroupChatFixtureOn<messaging_ui_test::StoreFixture> {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the manager and the server used below belong to it.
        GroupChatFixtureOn::SetUp();
        // Tests address rows by index and count them exactly, so each one has to start without
        // groups.
        manager()->removeAllConversations();
        manager()->setProvider(contactsProvider);
        // Screens look the top bar up under this key rather than being handed one, so it must be
        // registered before a screen is shown.
        core::Askable::registerConstValue(topBar, widgets::kDorvoViewsTopBar.text());
        server.setResponder("/gc/gch.ashx", [this](const RecordedRequest& request) {
            // The form field "gm" names the method being called. The answer is chosen by that
            // alone, so every group gets the same details whatever its id.
            const QString method = request.form().queryItemValue("gm", QUrl::FullyDecoded);
            // Reads info when the request arrives, not when the responder is set. A test that
            // needs another owner or subject must assign info before the row that makes the
            // manager ask for the group.
            if (method == "getGroup")
                return CannedAnswer::text(info);
            if (method == "sendMessage")
                return CannedAnswer::text(R"({"mid":42})");
            return CannedAnswer::text(R"({"mid":5})");
        });
    }
    void TearDown() override
    {
        // Global registrations go before the screens and the base fixture. The factories that
        // tests register under these names capture local variables by reference, so none may stay
        // callable after its test has returned.
        core::Askable::unregisterKey(widgets::kDorvoViewsTopBar);
        for (const char* name : {"GroupChatInvitationViewController", "GroupChatSettingsOwnerViewController",
                                 "GroupChatSettingsMemberViewController"})
            widgets::ScreenRegistry::unregisterScreen(name);
        // Each pointer in opened must be alive and listed once, or this deletes twice. It has to
        // run before the base TearDown, since the screens hold on to groups and look at the
        // manager.
        qDeleteAll(opened);
        GroupChatFixtureOn::TearDown();
    }

    // A row as the event module hands it to the manager.
    GroupChatMessageRef event(qint64 chat, int type, const QString& text, bool received = true,
                              const QString& from = "sip:bob@127.0.0.1", double time = 0)
    {
        // Builds the row by hand and gives it to the manager, which creates the group if the chat
        // id is new. The row is returned so that a test can compare it by identity or change it
        // afterwards.
        auto row = std::make_shared<GroupChatMessage>();
        row->setChatId(chat);
        row->setType(type);
        row->setText(text);
        row->setFromWho(from);
        row->setDisplayName("Bob");
        row->setState(received ? gcmsReceived : gcmsSent);
        // A received row starts unconfirmed, which for a gcmtMessage means unread, while a sent
        // one starts confirmed. Join rows do not add to the unread count, so group() followed by
        // two received messages gives 2, not 3.
        row->setConfirmed(!received);
        // A time of zero or less means now, in whole seconds. Rows made within the same second
        // therefore share a time; pass explicit times where the order matters.
        row->setTime(time > 0 ? time : double(QDateTime::currentSecsSinceEpoch()));
        // Its group's list stores it.
        manager()->ioAddMessage(core::ref(row));
        return row;
    }
    GroupChatContactRef group(qint64 chat, int state = gcsActive)
    {
        event(chat, gcmtJoin, "Bob joined");
        // A null chat name means the details have not arrived yet, whereas an empty one is a real
        // but blank subject. Waiting here makes the group's owner and subject follow the current
        // info, so info can be changed once this returns. EXPECT is used since ASSERT cannot leave
        // a function that returns a value.
        EXPECT_TRUE(
            waitFor([&] { return manager()->findOwner(chat) && !manager()->findOwner(chat)->chatName().isNull(); }));
        const auto found = manager()->findOwner(chat);
        found->setState(state);
        return found;
    }
    // Hands a screen to the fixture for deletion and returns it with its type, so it can wrap a
    // call in place. Null passes through. A screen opened by a collected list is already in opened
    // by the time the test wraps the same call, and the contains check keeps it from being entered
    // twice.
    template <class Screen> Screen* take(Screen* screen)
    {
        if (screen && !opened.contains(screen))
            opened << screen;
        return screen;
    }
    // The screens the list opens go when the test ends.
    void collect(ConversationBuddyListVC& list)
    {
        QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [this](QWidget* screen) { take(screen); });
    }
    static bool messageBarShown(ConversationVC* screen)
    {
        // isVisibleTo asks whether the bar would show if the screen did, so the answer does not
        // depend on the screen being on display.
        return screen->messageComposerView()->messageBar()->isVisibleTo(screen);
    }

    std::shared_ptr<TopBar> topBar = std::make_shared<TopBar>();
    std::shared_ptr<ContactsProvider> contactsProvider = std::make_shared<ContactsProvider>();
    // The getGroup answer for the groups created from now on. googletest builds a new fixture
    // object for each test, so it is back to kTeam every time.
    QByteArray info = kTeam;
    QList<QWidget*> opened;
};

// Runs raw message bodies through the whole path: the layer parses them, the group chat module
// turns them into rows, the manager stores them, and the list redraws its first cell, where the
// result is read.
TEST_F(GroupChatScreensTest, AServiceEventShowsTheGroupAndAMessageCountsAndShakes)
{
    // Must match the sender address in the context below, as the arrivals are meant to come from
    // the group chat service.
    core::Utils::setObjectFromUserDefaultsForPath("groupChat.serviceAddress", "sip:gc@chat.example.test");
    auto layer = std::make_shared<core::IOLayerImpl>();
    layer->setInputParser(std::make_shared<sip::SipInMessageParser>());
    store->initializeIoLayer(layer.get());
    layer->addInModule(std::make_shared<GroupChatIOInModule>());
    // Each arrival is a request of its own: the same Call-ID and CSeq would be a retransmission.
    int arrivals = 0;
    // Feeds one body in as a message from the service. The counter gives the Call-IDs c1, c2 and
    // so on.
    const auto receive = [&](const QString& body) {
        QVariantMap context{{"from", "sip:gc@chat.example.test"},
                            {"to", "sip:alice@127.0.0.1"},
                            {"displayNumber", "Chat"},
                            {"pj_accId", 0},
                            {"msgTxt", body},
                            {"CallID", QStringLiteral("c%1").arg(++arrivals)},
                            {"fromUri", "sip:gc@chat.example.test"},
                            {"toUri", "sip:alice@127.0.0.1"}};
        layer->processInMessage(body, context);
    };
    ConversationBuddyListVC list;
    collect(list);
    // Replaces the sound player with one that does nothing, so the arrivals stay silent.
    list.setSoundPlayer([](const QString&) {});
    list.show();

    receive("~[GC GID:12 MID:1 MB:'carol' M:'NM']");
    // The cell is looked up again at every poll, and again after each arrival, so that no cell
    // pointer is relied on after the list has been refreshed. The membership notice brings the
    // group up with its quoted subject but adds no count.
    ASSERT_TRUE(waitFor([&] { return list.groupCellAt(0) && list.groupCellAt(0)->nameText() == "\"Team\""; }));
    EXPECT_FALSE(list.groupCellAt(0)->isShaking());

    receive("~[GC GID:12 MID:2 MB:'bob' M:'MG']Hello all");
    // The first real message makes the count 1. The name is the condition to wait for, as it
    // changes only once the message has gone through the layer, the manager and the list.
    ASSERT_TRUE(waitFor([&] { return list.groupCellAt(0) && list.groupCellAt(0)->nameText() == "\"Team\" (1)"; }));
    GroupChatCell* cell = list.groupCellAt(0);
    EXPECT_TRUE(cell->isShaking());
    EXPECT_TRUE(cell->nameIsBold());
    EXPECT_EQ(cell->contactsListLabel()->text(), "Bob: Hello all");
    EXPECT_TRUE(list.toolBtnLeft()->isVisibleTo(&list));

    // An emoticon code in the latest message shows as its picture, not as its code; the label
    // keeps the text.
    receive("~[GC GID:12 MID:3 MB:'bob' M:'MG']See you {smile}");
    // Waits on the label's text even though the label is then hidden: it still holds the complete
    // line, while separate child widgets draw the words.
    ASSERT_TRUE(waitFor([&] {
        return list.groupCellAt(0) && list.groupCellAt(0)->contactsListLabel()->text() == "Bob: See you {smile}";
    }));
    cell = list.groupCellAt(0);
    EXPECT_TRUE(cell->contactsListLabel()->isHidden());
    const QWidget* words = cell->findChild<QWidget*>("previewWords");
    ASSERT_NE(words, nullptr);
    QStringList shown;
    // Direct children come back in the order they were added, which is the reading order, so the
    // list can be compared with the sentence word by word. A picture is known by its "emoticon"
    // property, which is tested before the label cast so that a picture made from a label is not
    // taken for a word.
    for (const QWidget* view : words->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (const QVariant code = view->property("emoticon"); code.isValid())
            shown << "picture " + code.toString();
        else if (const auto* label = qobject_cast<const QLabel*>(view))
            shown << label->text();
    EXPECT_EQ(shown, QStringList({"Bob:", "See", "you", "picture {smile}"}));

    // A line too long for the row ends with an ellipsis inside it.
    receive("~[GC GID:12 MID:4 MB:'bob' M:'MG']Great, then we leave at nine sharp from the station");
    // The label still ends in "station", so only the drawn words are cut and not the stored
    // preview.
    ASSERT_TRUE(waitFor(
        [&] { return list.groupCellAt(0) && list.groupCellAt(0)->contactsListLabel()->text().endsWith("station"); }));
    cell = list.groupCellAt(0);
    EXPECT_TRUE(cell->contactsListLabel()->isHidden());
    words = cell->findChild<QWidget*>("previewWords");
    ASSERT_NE(words, nullptr);
    const QList<QLabel*> labels = words->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(), "Bob:");
    EXPECT_TRUE(labels.back()->text().endsWith(QChar(0x2026))) << labels.back()->text().toStdString();
    // QRect::right() is left plus width minus one, hence the added 1: a word at x 0 and 50 wide
    // has right 49 and needs 50 points of room.
    EXPECT_LE(labels.back()->geometry().right() + 1, cell->contactsListLabel()->width());
}

TEST_F(GroupChatScreensTest, RowsAreSortedByTheirLatestDateAndTheNewGroupButtonFollowsTheSetting)
{
    core::Utils::setObjectFromUserDefaultsForPath("groupChat.enabled", true);
    // Stores an outgoing message and then its conversation, which gives the list an ordinary
    // contact row. An ASSERT failing in here leaves the lambda only, and the test goes on.
    const auto write = [&](const char* name, const char* text, double time) {
        const QString to = messaging_test::party(name, QStringLiteral("sip:%1@127.0.0.1").arg(QString(name).toLower()));
        ASSERT_TRUE(store->addHistoryMessage(outgoing(to, text, 1, time)));
        ASSERT_TRUE(store->requestConversationFor(to));
    };
    // The rows are written with times 1000, 3000 and 2000, so neither the order of writing nor its
    // reverse gives the expected order: the group, Eve, Dan.
    write("Dan", "old", 1000);
    event(5, gcmtMessage, "newest", true, "sip:bob@127.0.0.1", 3000);
    write("Eve", "middle", 2000);
    ConversationBuddyListVC list;
    collect(list);
    list.show();
    ASSERT_EQ(list.buddyList().size(), 3);
    EXPECT_TRUE(list.buddyList()[0].group);
    EXPECT_EQ(list.buddyList()[1].contact->displayName(), "Eve");
    EXPECT_EQ(list.buddyList()[2].contact->displayName(), "Dan");
    EXPECT_TRUE(list.groupCellAt(0));
    EXPECT_TRUE(list.cellAt(1));
    EXPECT_TRUE(list.toolBtnRight2()->isVisibleTo(&list));
    core::Utils::setObjectFromUserDefaultsForPath("groupChat.enabled", false);
    // The setting is read again when the list appears, so changing it needs this call to take
    // effect. It governs the button alone: the group's row is still there below.
    list.afterAppear();
    EXPECT_FALSE(list.toolBtnRight2()->isVisibleTo(&list));

    // Edit mode offers the group's delete button too; deleting removes the group from the manager.
    list.onEditPressed();
    ASSERT_TRUE(list.groupCellAt(0));
    EXPECT_TRUE(list.groupCellAt(0)->deleteButton()->isVisibleTo(list.groupCellAt(0)));
    EXPECT_EQ(list.groupCellAt(0)->nameLabel()->x(), 65);
    list.groupCellAt(0)->deleteButton()->click();
    // Three rows less the deleted group leaves two. The later checks make sure that the group went
    // and not one of the contacts.
    ASSERT_TRUE(waitFor([&] { return list.buddyList().size() == 2; }));
    EXPECT_FALSE(manager()->findOwner(5));
    EXPECT_FALSE(list.buddyList()[0].group);
}

TEST_F(GroupChatScreensTest, APendingInvitationAsksTheRegistryForTheInvitationScreen)
{
    ChatTarget* made = nullptr;
    // The factory writes to a local through a reference, which is safe because TearDown
    // unregisters the name. It runs each time an invitation is shown, so made then points at the
    // newest screen.
    widgets::ScreenRegistry::registerScreen("GroupChatInvitationViewController", [&] {
        made = new ChatTarget;
        return made;
    });
    const auto invited = group(31, gcsInvited);
    ConversationBuddyListVC list;
    collect(list);
    // Null is the normal result for an invited group: its screen goes into a popup and nothing is
    // pushed.
    EXPECT_EQ(list.showGroupChatForOwner(invited), nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->chat, 31);
    // The screen gets the chat id twice, through setGroupChat and as a property. The delegate
    // property points back to the list, which is how an invitation screen can report that it was
    // accepted or declined.
    EXPECT_EQ(made->property(kGroupChatIdProperty).toLongLong(), 31);
    EXPECT_EQ(made->property(kInvitationDelegateProperty).value<QObject*>(), &list);
    ASSERT_TRUE(list.popup());
    QPointer<QWidget> popup = list.popup();
    list.groupChatInvitationDeclined();
    EXPECT_FALSE(list.popup());
    // The popup is only marked for deletion when it closes. No event loop runs here, so the
    // deferred delete is delivered by hand before the guarded pointer is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popup);

    // Accepted: the popup goes and the screen the invitation hands back is pushed.
    list.showGroupChatForOwner(invited);
    ASSERT_TRUE(list.popup());
    QWidget* pushed = nullptr;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* screen) { pushed = screen; });
    // Taken here and reported again through screenOpened, so it relies on take() ignoring a screen
    // it already holds.
    auto* member = take(new GroupChatMemberViewController);
    member->setGroupChat(31);
    list.groupChatInvitationAccepted(member);
    EXPECT_FALSE(list.popup());
    EXPECT_EQ(pushed, member);
    EXPECT_EQ(member->groupChatOwner(), invited);
    // Once pushed, the member screen can be found by its group's party, and the list returns that
    // screen's own transfer observer.
    EXPECT_EQ(list.changesListenerFor(GroupChatContact::partyForChatId(31), "AttachmentItem"),
              member->transferObserver());
}

TEST_F(GroupChatScreensTest, TheTitleIsTheSubjectAndAppearingMarksTheGroupRead)
{
    const auto team = group(20);
    event(20, gcmtMessage, "unread one");
    event(20, gcmtMessage, "unread two");
    // Makes sure there is something unread first; otherwise the zero after show() would prove
    // nothing.
    ASSERT_EQ(team->countOfUnreadMessages(), 2);
    auto* screen = take(new GroupChatMemberViewController);
    EXPECT_EQ(screen->prepareChatName(), "");
    screen->setGroupChatOwner(team);
    EXPECT_EQ(screen->prepareChatName(), "Team");
    // A details reply still on its way would bring the subject back.
    waitForReplies(api.get());
    // A blank subject falls back to the localized name for a new group. A screen with no group at
    // all gives an empty title instead, as checked above.
    team->setChatName("");
    EXPECT_EQ(screen->prepareChatName(), widgets::localized("group_chat_new_group_chat"));
    screen->show();
    EXPECT_EQ(team->countOfUnreadMessages(), 0);
    EXPECT_EQ(topBar->shownMode, 1);
    ASSERT_TRUE(waitFor([&] { return topBar->title == widgets::localized("group_chat_new_group_chat"); }));
}

TEST_F(GroupChatScreensTest, TheConversationScreensAreMadeByNameAndTakeTheirChat)
{
    const auto team = group(26);
    MessagingScreens::install();
    for (const char* name : {"GroupChatOwnerViewController", "GroupChatMemberViewController"}) {
        SCOPED_TRACE(name);
        // Owned here and not put into opened, so each screen is destroyed at the end of its round.
        // Calling take() on it as well would delete it twice.
        std::unique_ptr<QWidget> made(widgets::ScreenRegistry::make(name));
        // The target interface is a second base beside QWidget, so reaching it from a QWidget
        // pointer needs a dynamic_cast.
        auto* target = dynamic_cast<GroupChatScreenTarget*>(made.get());
        ASSERT_TRUE(target);
        target->setGroupChat(26);
        EXPECT_EQ(qobject_cast<GroupChatViewController*>(made.get())->groupChatOwner(), team);
    }
    // The common screen has no settings screen of its own.
    GroupChatViewController common;
    common.setGroupChatOwner(team);
    EXPECT_THROW(common.goToGroupChatSettings(), core::ProgrammingError);
}

TEST_F(GroupChatScreensTest, AParticipantsAvatarRefreshesTheScreenWhileItIsShown)
{
    std::function<void(const QUrl&)> deliver;
    int watching = 0;
    // Stands in for the avatar source and keeps the callback so that the test can fire it. The
    // returned token holds a null pointer but still runs its deleter when the last copy goes, so
    // watching is the number of live subscriptions.
    GroupChatAvatarChanges::setSource([&](std::function<void(const QUrl&)> changed) {
        deliver = std::move(changed);
        ++watching;
        return std::shared_ptr<void>(nullptr, [&](void*) { --watching; });
    });
    const auto team = group(25);
    auto* screen = take(new GroupChatMemberViewController);
    screen->setGroupChatOwner(team);
    // The host part of the address is compared with the members' logins: bob is in kTeam, zed is
    // not. The "ab" scheme is used further down with the same login.
    EXPECT_TRUE(screen->avatarChanged(QUrl("cdb://bob")));
    EXPECT_FALSE(screen->avatarChanged(QUrl("cdb://zed")));
    screen->show();
    EXPECT_EQ(watching, 1);
    ASSERT_TRUE(deliver);
    deliver(QUrl("ab://bob"));
    EXPECT_TRUE(testing_support::drainEvents());
    screen->hide();
    // Hiding the screen lets go of the token. A hidden screen therefore gets no avatar changes.
    EXPECT_EQ(watching, 0);
    // The source refers to locals of this test, so it has to be removed before they go out of
    // scope.
    GroupChatAvatarChanges::setSource(nullptr);
}

TEST_F(GroupChatScreensTest, OwnerOrMemberScreenIsChosenByOneRuleFromTheListAndFromAPush)
{
    // Each info is set before the group that should receive it. Chat 40 thus belongs to alice and
    // chat 41 to bob, and both keep their details after info changes again.
    info = R"({"gs":"Mine","go":"alice","gm":[{"l":"alice","dn":"Alice"}]})";
    const auto mine = group(40);
    info = kTeam;
    const auto theirs = group(41);
    ConversationBuddyListVC list;
    collect(list);
    EXPECT_TRUE(qobject_cast<GroupChatOwnerViewController*>(take(list.showGroupChatForOwner(mine))));
    EXPECT_TRUE(qobject_cast<GroupChatMemberViewController*>(take(list.showGroupChatForOwner(theirs))));
    // A push with the id of a known group gets the same screen as the row.
    list.showGroupChatForOwner(QVariant(qint64(40)));
    // No owner login is passed: for a group the manager knows, its own details decide which screen
    // is made.
    EXPECT_TRUE(qobject_cast<GroupChatOwnerViewController*>(take(list.showGroupChatForChatId(40))));
    // An unknown group: the owner login of the push decides, whatever form it comes in.
    EXPECT_TRUE(
        qobject_cast<GroupChatOwnerViewController*>(take(list.showGroupChatForChatId(99, "sip:alice@127.0.0.1"))));
    // The chats 98 and 99 have no group yet. The full SIP address of alice gives the owner's
    // screen, and the bare login bob the member's.
    EXPECT_TRUE(qobject_cast<GroupChatMemberViewController*>(take(list.showGroupChatForChatId(98, "bob"))));
    EXPECT_TRUE(GroupChatContact::isOwnLogin("alice"));
    // The whole login must match: "alice2" merely starts with the own login, and an empty login is
    // never one's own.
    EXPECT_FALSE(GroupChatContact::isOwnLogin("alice2"));
    EXPECT_FALSE(GroupChatContact::isOwnLogin(""));
}

TEST_F(GroupChatScreensTest, OpenedFromAPushTheScreenIgnoresOtherChatsAndAdoptsItsGroup)
{
    const auto other = group(7);
    auto* screen = take(new GroupChatMemberViewController);
    // Only the id is known at this point, so the screen has neither title nor settings button
    // until a row for chat 42 creates the group.
    screen->setGroupChatId(42);
    screen->show();
    EXPECT_EQ(topBar->title, "");
    EXPECT_TRUE(topBar->right.isEmpty());
    const qint64 rowsBefore = screen->messagesTableView()->rowCount();

    // From the stack's thread, as incoming events come.
    std::thread([&] { event(7, gcmtMessage, "not for this screen"); }).join();
    // A fixed wait, because the point is that nothing happens and there is no condition to poll
    // for. It gives the events queued by the other thread time to reach the screen.
    QTest::qWait(100);
    EXPECT_FALSE(screen->groupChatOwner());
    EXPECT_EQ(screen->messagesTableView()->rowCount(), rowsBefore);
    EXPECT_FALSE(manager()->findOwner(7)->latestMessage()->confirmed());

    std::thread([&] { event(42, gcmtMessage, "for this screen"); }).join();
    // The row creates the group, and its details arrive in a later reply. Waiting for the title
    // covers both steps.
    ASSERT_TRUE(waitFor([&] { return screen->groupChatOwner() && topBar->title == "Team"; }));
    EXPECT_EQ(screen->groupChatOwner()->chatId(), 42);
    EXPECT_EQ(topBar->right, "goToGroupChatSettings");
    // One message takes at least two table rows, since a day row stands above it.
    ASSERT_TRUE(waitFor([&] { return screen->messagesTableView()->rowCount() >= 2; }));
    // Read on the open screen: confirmed at once, not counted.
    EXPECT_TRUE(manager()->findOwner(42)->latestMessage()->confirmed());
    EXPECT_EQ(manager()->findOwner(42)->countOfUnreadMessages(), 0);
}

TEST_F(GroupChatScreensTest, AMessageWrittenOnTheOwnerScreenGoesToTheServiceAndSettingsOpenByName)
{
    info = R"({"gs":"Mine","go":"alice","gm":[{"l":"alice","dn":"Alice"},{"l":"bob","dn":"Bob"}]})";
    const auto mine = group(50);
    ConversationBuddyListVC list;
    collect(list);
    auto* screen = qobject_cast<GroupChatOwnerViewController*>(take(list.showGroupChatForOwner(mine)));
    ASSERT_TRUE(screen);
    screen->show();
    screen->messageComposerView()->setMessageText("Hi team");
    screen->sendButtonPressed();
    // The text box empties at once, without waiting for the service to answer.
    EXPECT_TRUE(screen->messageComposerView()->getMessageText().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !calls("sendMessage").isEmpty(); }));
    EXPECT_EQ(calls("sendMessage").front().value("id").toLongLong(), 50);
    // The row may exist before the service has replied, so the wait includes the state: the
    // message counts as sent only after the request has gone through.
    ASSERT_TRUE(waitFor([&] {
        const auto latest = mine->latestMessage();
        return latest && latest->text() == "Hi team" && latest->state() == gcmsSent;
    }));
    // Own rows are marked with the same rule that chose the owner's screen.
    GroupChatCell cell;
    cell.setChat(mine);
    EXPECT_EQ(cell.contactsListLabel()->text(), widgets::localized("group_chat_me") + ": Hi team");

    ChatTarget* settings = nullptr;
    widgets::ScreenRegistry::registerScreen("GroupChatSettingsOwnerViewController", [&] {
        settings = new ChatTarget;
        return settings;
    });
    QWidget* pushed = nullptr;
    QObject::connect(screen, &ConversationVC::screenPushed, [&](QWidget* next) { pushed = next; });
    // The settings button is set up after the screen is shown, so its action has to be waited for
    // before it can be called.
    ASSERT_TRUE(waitFor([&] { return bool(topBar->rightAction); }));
    topBar->rightAction();
    ASSERT_TRUE(settings);
    EXPECT_EQ(pushed, settings);
    EXPECT_EQ(settings->chat, 50);
}

TEST_F(GroupChatScreensTest, AGroupThatClosesLosesItsSettingsButtonAndMessageBarButKeepsItsHistory)
{
    info = R"({"gs":"Mine","go":"alice","gm":[{"l":"alice","dn":"Alice"}]})";
    const auto mine = group(60);
    event(60, gcmtMessage, "history stays");
    auto* screen = take(new GroupChatOwnerViewController);
    // A fixed size gives the layout real heights to share out, which the last check compares.
    screen->resize(320, 436);
    screen->setGroupChatOwner(mine);
    screen->show();
    ASSERT_TRUE(waitFor([&] { return topBar->right == "goToGroupChatSettings"; }));
    EXPECT_TRUE(messageBarShown(screen));
    const int rows = screen->messagesTableView()->rowCount();

    manager()->closeGroupChat(60);
    ASSERT_TRUE(waitFor([&] { return mine->state() == gcsClosed && screen->closedChatLook(); }));
    ASSERT_TRUE(waitFor([&] { return topBar->right.isEmpty() && !screen->settingsButtonShown(); }));
    EXPECT_FALSE(messageBarShown(screen));
    EXPECT_FALSE(screen->messageComposerView()->toolbar()->isVisibleTo(screen));
    // Compared with "at least", as closing may add rows but must not take any away.
    EXPECT_GE(screen->messagesTableView()->rowCount(), rows);
    // The list takes the whole screen without the bar.
    EXPECT_EQ(screen->messagesTableView()->height(), screen->messageComposerView()->height());
}

TEST_F(GroupChatScreensTest, TheHubFindsAnOpenGroupScreenByTheGroupsPartyAndProgressReachesIt)
{
    const auto team = group(70);
    const auto picture = event(70, gcmtMessage, "~[ATT pk:'1']");
    const auto mapper = std::make_shared<SmsLIDMapper>();
    // Transfer progress carries a numeric id and not a row. The mapper ties 900 to this picture,
    // and the screen needs it registered to find the message.
    mapper->mapLID(900, picture);
    core::Askable::registerConstValue(mapper, messaging::kMessageCenterLidMgr.text());
    ConversationBuddyListVC list;
    collect(list);
    auto* screen = qobject_cast<GroupChatViewController*>(take(list.showGroupChatForOwner(team)));
    ASSERT_TRUE(screen);
    const auto observer = list.changesListenerFor(GroupChatContact::partyForChatId(70), "AttachmentItem");
    EXPECT_EQ(observer, screen->transferObserver());
    // Chat 71 has no open screen, so the lookup must give nothing and not the screen of another
    // group.
    EXPECT_FALSE(list.changesListenerFor(GroupChatContact::partyForChatId(71), "AttachmentItem"));
    EXPECT_EQ(screen->groupMessageForTransfer(900), picture);
    EXPECT_FALSE(screen->groupMessageForTransfer(901));
    // Plants a known size so that a change can be seen: progress makes the screen measure the
    // bubble again, and any height other than 80 shows that it did.
    SmsUIData::smsUiDataFor(picture.get())->cellSize = QSizeF(100, 80);
    observer->attachmentTransfer(900, 0.5f);
    EXPECT_TRUE(waitFor([&] { return SmsUIData::smsUiDataFor(picture.get())->cellSize.height() != 80; }));
    // TearDown removes only the top bar's key, so this one has to be removed here.
    core::Askable::unregisterKey(messaging::kMessageCenterLidMgr);
}

// One group row: the first seven fields set up the group and the rest are what the cell must show.
// The table fills them by position, so a new field has to be added in the same place in every
// case.
struct CellCase {
    const char* name;
    // Set on the group as a plain number. Going by the cases below, 0 is an invitation, 1 an
    // active group, 2 one still loading and 3 a closed one.
    int state;
    // How many unread messages to create before the latest row, which is itself marked as read.
    int unread;
    const char* subject;
    const char* latestFrom; // "me", a SIP address, or null for an event as latest row
    const char* latestText;
    const char* error;
    QString firstLine;
    QString secondLine; // empty: hidden
    bool shaking;
    bool bold;
    bool indicator;
};

TEST_F(GroupChatScreensTest, TheGroupRowShowsSubjectCountStateAndPreview)
{
    const QString me = widgets::localized("group_chat_me");
    const QString closed = widgets::localized("group_chat_group_closed");
    const QString loading = widgets::localized("group_chat_loading_info");
    // Unread messages show differently by state. Active and closed rows have the count, bold type
    // and the shake; a loading row is bold but shows neither count nor shake. A debug error takes
    // the place of the loading text while the indicator goes on turning.
    const std::vector<CellCase> cases = {
        {"unread", 1, 3, "Team", "sip:bob@127.0.0.1", "third", nullptr, "\"Team\" (3)", "Bob: third", true, true,
         false},
        {"read", 1, 0, "Team", "sip:bob@127.0.0.1", "hi", nullptr, "\"Team\"", "Bob: hi", false, false, false},
        {"markup stays text", 1, 0, "<b>Bold</b>", "sip:bob@127.0.0.1", "<i>x</i>", nullptr, "\"<b>Bold</b>\"",
         "Bob: <i>x</i>", false, false, false},
        {"no subject", 1, 0, "", "sip:bob@127.0.0.1", "hi", nullptr,
         "\"" + widgets::localized("group_chat_new_group_chat") + "\"", "Bob: hi", false, false, false},
        {"mine", 1, 0, "Team", "alice", "sent by me", nullptr, "\"Team\"", me + ": sent by me", false, false, false},
        {"contact", 1, 0, "Team", "sip:carol@127.0.0.1", "hello", nullptr, "\"Team\"", "Carol Sorted: hello", false,
         false, false},
        {"event", 1, 0, "Team", nullptr, "Bob joined", nullptr, "\"Team\"", "Bob joined", false, false, false},
        {"invitation", 0, 0, "Team", nullptr, "invited", nullptr, widgets::localized("group_chat_invitation"), "",
         false, false, false},
        {"closed", 3, 0, "Team", nullptr, "closed", nullptr, closed, "", false, false, false},
        {"closed unread", 3, 2, "Team", "sip:bob@127.0.0.1", "x", nullptr, closed + " (2)", "", true, true, false},
        {"loading", 2, 2, "Team", "sip:bob@127.0.0.1", "x", nullptr, loading, "", false, true, true},
        {"web error", 2, 0, "Team", nullptr, "x", "timeout", "debug: timeout", "", false, false, true},
    };
    qint64 chat = 1000;
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chat id per case, from 1001 on, keeps one case's rows out of the next one's count.
        ++chat;
        const double now = double(QDateTime::currentSecsSinceEpoch());
        // The times fix the order: the join at now minus 100, the unread rows from now minus 50
        // upwards, and the latest row at now. With three unread rows these are now minus 50, 49
        // and 48, so the latest row stays the newest.
        event(chat, gcmtJoin, "Bob joined", false, "sip:bob@127.0.0.1", now - 100);
        ASSERT_TRUE(
            waitFor([&] { return manager()->findOwner(chat) && !manager()->findOwner(chat)->chatName().isNull(); }));
        const auto row = manager()->findOwner(chat);
        for (int i = 0; i < c.unread; ++i)
            event(chat, gcmtMessage, "unread", true, "sip:bob@127.0.0.1", now - 50 + i);
        if (c.latestFrom) {
            const bool mine = QString::fromLatin1(c.latestFrom) == "alice";
            const auto latest = event(chat, gcmtMessage, c.latestText, !mine, c.latestFrom, now);
            // The count is the unread rows before it.
            latest->setConfirmed(true);
            // Saves the changed flag, since event() had already handed the row over as
            // unconfirmed. Without this "unread" would risk a count of 4 and not 3.
            core::AutoSerializer::storeOrUpdateData(latest.get());
        } else {
            event(chat, gcmtJoin, c.latestText, false, "sip:bob@127.0.0.1", now);
        }
        // Set only after the details have arrived, because a late reply would put "Team" back over
        // the subject of the case.
        row->setChatName(QString::fromUtf8(c.subject));
        row->setState(c.state);
        row->setDebugError(c.error ? QString::fromLatin1(c.error) : QString());
        GroupChatCell cell;
        cell.setChat(row);
        EXPECT_EQ(cell.nameText(), c.firstLine);
        EXPECT_EQ(cell.nameLabel()->textFormat(), Qt::PlainText);
        // Its tool tip, read as Qt reads one (rich text when it looks like markup), is the name.
        QTextDocument tip;
        // A subject such as "<b>Bold</b>" would lose its tags if the tool tip were read as markup.
        // Reading the tip the way Qt does and comparing the plain text shows that it was escaped
        // where needed.
        if (const QString shown = cell.nameLabel()->toolTip(); Qt::mightBeRichText(shown))
            tip.setHtml(shown);
        else
            tip.setPlainText(shown);
        EXPECT_EQ(tip.toPlainText(), cell.nameText());
        EXPECT_EQ(cell.contactsListLabel()->textFormat(), Qt::PlainText);
        // Hidden and empty both count as no second line, so the check does not depend on which of
        // the two the cell uses.
        EXPECT_EQ(!cell.contactsListLabel()->isHidden() && !cell.contactsListLabel()->text().isEmpty(),
                  !c.secondLine.isEmpty());
        if (!c.secondLine.isEmpty()) {
            EXPECT_EQ(cell.contactsListLabel()->text(), c.secondLine);
        }
        EXPECT_EQ(cell.isShaking(), c.shaking);
        EXPECT_EQ(cell.nameIsBold(), c.bold);
        EXPECT_EQ(cell.noInfoIndicator()->isAnimating(), c.indicator);
        EXPECT_FALSE(cell.dateLabel()->text().isEmpty());
        // Invitations and closed groups have no second line, and their name sits level with the
        // date.
        if (c.state == 0 || c.state == 3) {
            EXPECT_EQ(cell.nameLabel()->y(), cell.dateLabel()->y());
        }
        // Read: the shake stops and the count goes.
        if (c.unread > 0 && c.state == 1) {
            // The cell is laid out again by hand after the rows are marked. The expected name is a
            // literal, which fits because the only case with unread rows in state 1 has the
            // subject "Team".
            row->markAllMessagesAsRead();
            cell.layoutSubviewsWithMessages();
            EXPECT_FALSE(cell.isShaking());
            EXPECT_EQ(cell.nameText(), "\"Team\"");
        }
    }
}

TEST_F(GroupChatScreensTest, AVoiceNoteWithoutThumbnailShowsTheMicrophoneAndNoSecondLine)
{
    // The attachment storage must be there before the item is stored. Storing then gives the item
    // the key that the message text refers to.
    AttachmentsModule::prepareStorage();
    const auto attachments = std::make_shared<AttachmentsMgr>();
    core::Askable::registerConstValue(attachments, messaging::kAttachmentsMgrInstance.text());
    AttachmentItem item;
    item.setType(attSound);
    ASSERT_TRUE(core::AutoSerializer::storeData(&item));
    const auto team = group(80);
    event(80, gcmtMessage, QStringLiteral("~[ATT pk:'%1']").arg(item.primKey()));
    GroupChatCell cell;
    cell.setChat(team);
    EXPECT_EQ(cell.lastMessageImageName(), "microphone_on_icon.png");
    EXPECT_TRUE(cell.contactsListLabel()->isHidden());
    // Removing the manager here is also part of the test: the next cell has to cope with the same
    // message and no way to look up its attachment.
    core::Askable::unregisterKey(messaging::kAttachmentsMgrInstance);
    // Without the attachment manager neither the icon nor the line changes.
    GroupChatCell bare;
    bare.setChat(team);
    EXPECT_TRUE(bare.lastMessageImageName().isEmpty());
}

// One message and how its table row should come out. The identifier is the object name of the
// cell, and deletable says whether the row can be edited.
struct RowCase {
    int type;
    const char* text;
    QString identifier;
    bool deletable;
};

TEST_F(GroupChatScreensTest, GroupRowsAreBubblesOrCaptionsOfEighteenPoints)
{
    const std::vector<RowCase> cases = {
        {gcmtMessage, "plain words", "Message", true},         {gcmtMessage, "~[LOC 1,2]", "Gps", true},
        {gcmtMessage, "~[ATT pk:'3']", "Att", true},           {gcmtJoin, "Bob joined", "gcmt", false},
        {gcmtEditGroup, "The subject changed", "gcmt", false},
    };
    auto list = std::make_shared<ProgressiveGroupChatList>(QList<qint64>{});
    // All rows share one time, so they fall on one day and a single day row stands above them:
    // five messages make six table rows.
    const double day = double(QDateTime::currentSecsSinceEpoch());
    for (const RowCase& c : cases) {
        auto row = std::make_shared<GroupChatMessage>();
        row->setChatId(90);
        row->setType(c.type);
        row->setText(c.text);
        row->setTime(day);
        row->setState(gcmsReceived);
        row->setFromWho("sip:bob@127.0.0.1");
        list->addObject(row);
    }
    GroupChatMessageListDatasource rows;
    // The buttons do nothing, as only the delegate's address is compared.
    struct Delegate : AttachmentCellProtocol {
        void downloadButtonTapped(const std::shared_ptr<QObject>&) override {}
        void viewButtonTapped(const std::shared_ptr<QObject>&) override {}
        void retryButtonTapped(const std::shared_ptr<QObject>&) override {}
    } delegate;
    rows.setCellDelegate(&delegate);
    rows.setGroupChatList(list);
    ASSERT_EQ(rows.rowsCount(), qint64(cases.size() + 1));
    EXPECT_TRUE(rows.isDayRow(0));
    EXPECT_EQ(rows.heightForRow(0), 18);
    EXPECT_FALSE(rows.canEditRow(0));
    for (qint64 at = 0; at < qint64(cases.size()); ++at) {
        const RowCase& c = cases[size_t(at)];
        SCOPED_TRACE(c.text);
        // The day row takes index 0, so case 0 is table row 1.
        const qint64 row = at + 1;
        // cellForRow gives the cell to its caller, who has to delete it.
        std::unique_ptr<QWidget> cell(rows.cellForRow(row));
        EXPECT_EQ(cell->objectName(), c.identifier);
        EXPECT_EQ(rows.canEditRow(row), c.deletable);
        if (c.identifier == "gcmt") {
            EXPECT_EQ(rows.heightForRow(row), 18);
            EXPECT_EQ(qobject_cast<QLabel*>(cell.get())->text(), c.text);
        } else if (c.identifier == "Att") {
            // Flat until the bubble has measured itself.
            SmsUIData::smsUiDataFor(rows.messageAtRow(row).get())->cellSize = QSizeF();
            // With no measured size the row has height 0; once cellSize is 120 by 77, the height
            // is taken from it as 77.
            EXPECT_EQ(rows.heightForRow(row), 0);
            SmsUIData::smsUiDataFor(rows.messageAtRow(row).get())->cellSize = QSizeF(120, 77);
            EXPECT_EQ(rows.heightForRow(row), 77);
            EXPECT_EQ(qobject_cast<ConversationViewAttachmentCell*>(cell.get())->delegate(), &delegate);
        } else {
            EXPECT_EQ(rows.heightForRow(row), ConversationViewCell::calcSize(c.text).height());
            EXPECT_FALSE(qobject_cast<ConversationViewAttachmentCell*>(cell.get()));
        }
        if (c.deletable) {
            // Making the cell records its table row in the message's UI data, here checked for the
            // chat messages.
            EXPECT_EQ(SmsUIData::smsUiDataFor(rows.messageAtRow(row).get())->rowInTable, row);
        }
    }
    // An index past the end gives an empty cell, never a null pointer.
    std::unique_ptr<QWidget> beyond(rows.cellForRow(99));
    EXPECT_EQ(beyond->objectName(), "EmptyCell");
    // The sender test: two chat messages of one sender, never an event.
    EXPECT_TRUE(GroupChatMessageListDatasource::isMessage(rows.messageAtRow(1).get(), rows.messageAtRow(2).get()));
    // Row 4 is the join event. It has the same sender as row 1, so the type alone makes the answer
    // false.
    EXPECT_FALSE(GroupChatMessageListDatasource::isMessage(rows.messageAtRow(1).get(), rows.messageAtRow(4).get()));
    widgets::Environment::setPreferredLanguages({"ru"});
    EXPECT_EQ(GroupChatMessageListDatasource::captionFontName(), "Arial");
    // Only the first preferred language counts: "ru" in second place does not bring Arial back.
    widgets::Environment::setPreferredLanguages({"de", "ru"});
    EXPECT_EQ(GroupChatMessageListDatasource::captionFontName(), "Heiti SC");
    std::unique_ptr<QWidget> caption(rows.cellForRow(4));
    EXPECT_EQ(caption->property("fontName").toString(), "Heiti SC");
    EXPECT_EQ(qobject_cast<QLabel*>(caption.get())->font().pixelSize(), 12);
    // The preferred languages are global state, so they are put back for the tests that follow.
    widgets::Environment::reset();
}

TEST_F(GroupChatScreensTest, AnAcceptedInvitationHandsItsGroupOnThroughTheRegisteredScreens)
{
    // Uses the real registered screens, unlike the invitation test above, so the whole way from
    // popup to member screen is covered.
    MessagingScreens::install();
    const auto invited = group(31, gcsInvited);
    ConversationBuddyListVC list;
    collect(list);
    QWidget* pushed = nullptr;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* screen) { pushed = screen; });
    list.showGroupChatForOwner(invited);
    ASSERT_TRUE(list.popup());
    auto* invitation = list.popup()->findChild<GroupChatInvitationViewController*>();
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->groupChatOwner(), invited);
    list.popup()->show();
    // A click on a disabled button does nothing, so the test must wait until joining is possible.
    ASSERT_TRUE(waitFor([&] { return invitation->buttonJoin()->isEnabled(); }));
    invitation->buttonJoin()->click();
    // Joining does not finish within the click; the member screen arrives through screenOpened
    // later. The fixture's own connection to that signal takes care of deleting it.
    ASSERT_TRUE(waitFor([&] { return pushed != nullptr; }));
    auto* member = qobject_cast<GroupChatMemberViewController*>(pushed);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->groupChatOwner(), invited);
    EXPECT_FALSE(list.popup());

    // The settings screen a conversation opens by name holds the same group.
    std::unique_ptr<QWidget> settings(makeGroupScreen(QStringLiteral("GroupChatSettingsMemberViewController"), 31));
    auto* panel = qobject_cast<GroupChatSettingsViewController*>(settings.get());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->groupChatOwner(), invited);
    // TearDown unregisters the invitation and settings screens but not this name, so it is removed
    // here.
    widgets::ScreenRegistry::unregisterScreen("SearchContactsViewController");
}

} // namespace
