// The group settings, invitation and contact search screens against the test HTTP server
// standing in for the group chat service: what the user's taps send, what the replies show, and
// which screens come and go on the page's stack.
#include "../GroupChatFixture.h"

#include "messaging/GroupChatMessageSender.h"
#include "messaging/ui/GroupChatInvitationViewController.h"
#include "messaging/ui/GroupChatSettingsMemberViewController.h"
#include "messaging/ui/GroupChatSettingsOwnerViewController.h"
#include "messaging/ui/GroupSettingsScenes.h"
#include "messaging/ui/MessagingScreens.h"
#include "messaging/ui/SearchContactsViewController.h"
#include "shell/NavigationController.h"
#include "support/LoopWaits.h"
#include "widgets/Keys.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <thread>

namespace {

using namespace messaging;
using testing_support::CannedAnswer;
using testing_support::RecordedRequest;

// Stands in for the shell that puts popups on the screen. It lays nothing out and only remembers
// the last full-screen widget, so a test reads "shown" to learn whether a popup is up.
struct Shell : QObject, widgets::ViewPresenter {
    // The presenter takes the view over. Nothing here would show it, so it is destroyed at once
    // instead of leaking.
    void presentView(QWidget* view, int) override { delete view; }
    QWidget* currentModalView() const override { return shown; }
    void pressentFullScreenViewController(QWidget* controller) override
    {
        ++presented;
        shown = controller;
    }
    void dismissFullScreen() override
    {
        // A dismissal can come straight out of a button's click, so the widget must outlive that
        // handler and is only scheduled for deletion. The pointer is cleared right away, which
        // lets a test check it directly after the click without running the event loop.
        if (shown)
            shown->deleteLater();
        shown = nullptr;
    }
    void fixPosAndSizes(QWidget*, int) override {}
    // Guarded, because the popup may also be destroyed by someone other than this presenter. The
    // pointer then turns null instead of dangling.
    QPointer<QWidget> shown;
    int presented = 0;
};

// Contacts as the product's provider hands them: name, login and default call item.
struct Contacts : messaging_test::Provider {
    QVariantList contacts;
    void add(const QString& name, const QString& login, const QString& callItem)
    {
        contacts << QVariantMap{{"name", name}, {"login", login}, {"callItem", callItem}};
    }
    QVariantList getNativeContacts() override { return contacts; }
    QString getSortName(const QVariant& c) override { return c.toMap().value("name").toString(); }
    QString getGroupChatLogin(const QVariant& c) override { return c.toMap().value("login").toString(); }
    // The contact map serves as its own default item, so the "callItem" given to add() is found in
    // it as well.
    QVariant getDefaultSubAcc(const QVariant& c) override { return c; }
};

// Records what the invitation screen reports. A screen handed over on acceptance belongs to this
// delegate from then on and is deleted with it, so a test must not delete it itself.
struct Invitations : GroupChatInvitationProtocol {
    int declined = 0;
    QList<QWidget*> accepted;
    void groupChatInvitationDeclined() override { ++declined; }
    void groupChatInvitationAccepted(QWidget* screen) override { accepted << screen; }
    ~Invitations() override { qDeleteAll(accepted); }
};

class GroupScreensTest : public messaging_test::GroupChatFixture {
protected:
    // The base fixture goes first, because the manager and the server used below come from it.
    void SetUp() override
    {
        GroupChatFixture::SetUp();
        widgets::Environment::setAnimationsEnabled(false);
        manager()->setProvider(contacts);
        core::Askable::registerConstValue(shell, widgets::kDorvoViewsInstance.text());
        // Plain widgets take the place of the two conversation screens. Each carries its
        // registered name as its object name, which is how the tests tell which of them was
        // opened. The factory captures only the pointer to a string literal, so it stays valid
        // after this loop ends.
        for (const char* name : {"GroupChatOwnerViewController", "GroupChatMemberViewController"})
            widgets::ScreenRegistry::registerScreen(name, [name] {
                auto* screen = new QWidget;
                screen->setObjectName(name);
                return screen;
            });
        // Replies are chosen by the request's "gm" field. A test's own answers come before the
        // defaults, so they have to be in place before the request goes out.
        server.setResponder("/gc/gch.ashx", [this](const RecordedRequest& request) {
            const QString method = request.form().queryItemValue("gm", QUrl::FullyDecoded);
            // Answers are used up in order, and a list that has run dry gives the plain "mid"
            // reply. For joinGroup with "404" and then mid 6, the first request gets "404", the
            // second mid 6 and a third mid 5. The entry stays in the hash when empty, so an
            // addGroup with used-up answers gets mid 5 too and not the id below.
            if (const auto it = answers.find(method); it != answers.end())
                return it->isEmpty() ? CannedAnswer::text(R"({"mid":5})") : CannedAnswer::text(it->takeFirst());
            // Creating a group needs an id in the reply. The creation test expects this 77 as the
            // chat id of the new group.
            if (method == "addGroup")
                return CannedAnswer::text(R"({"id":77})");
            return CannedAnswer::text(R"({"mid":5})");
        });
    }
    void TearDown() override
    {
        for (const char* name : {"GroupChatOwnerViewController", "GroupChatMemberViewController"})
            widgets::ScreenRegistry::unregisterScreen(name);
        core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
        GroupChatFixture::TearDown();
    }

    // A known group with members {"l", "dn", "s"}.
    GroupChatContactRef makeGroup(qint64 id, const QString& owner, const QVariantList& members, int state,
                                  const QString& subject = "Team")
    {
        // The same details are used twice below: as the text of the stored info row and as the
        // group's current details.
        const QJsonObject info{{"gs", subject},
                               {"go", owner},
                               {"gm", QJsonArray::fromVariantList(members)},
                               {"ts", "2026-05-02T18:30:00"}};
        const QString json = QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
        // The group is not constructed directly. Adding a first row for its chat id makes the
        // manager return the group, which ties it to the manager as a received one would be.
        auto row = std::make_shared<GroupChatMessage>();
        row->setChatId(id);
        row->setType(gcmtInfo);
        row->setText(json);
        row->setState(gcmsReceived);
        // Confirmed from the start, so that this row does not count as unread.
        row->setConfirmed(true);
        const GroupChatContactRef group = manager()->addGroupChatMessage(row);
        group->setGroupChatInfo(json);
        group->setOwnerLogin(owner);
        group->setState(state);
        // This is the second number in the participants' heading, for example "(3 of 10)".
        group->setMaximumMembersCount(10);
        return group;
    }
    static QVariantMap member(const QString& login, const QString& name, const QString& state = "j")
    {
        return {{"l", login}, {"dn", name}, {"s", state}};
    }
    // The requests' methods, the manager's own details fetches ("getGroup") aside.
    QStringList methods() const
    {
        // The methods keep the order in which the server lists the requests. Comparing the whole
        // list with one expected name therefore also proves that no other kind of request was
        // sent.
        QStringList out;
        for (const auto& request : server.requests("/gc/gch.ashx"))
            if (const QString method = request.form().queryItemValue("gm", QUrl::FullyDecoded); method != "getGroup")
                out << method;
        return out;
    }
    // The page's stack over a plain root, shown so that the screens hear the manager.
    std::unique_ptr<shell::NavigationController> page()
    {
        // The root counts as an entry of the stack: a size of 1 means that only the root is left,
        // and 2 that one screen lies over it.
        auto navigation = std::make_unique<shell::NavigationController>(new QWidget);
        navigation->resize(320, 560);
        navigation->show();
        return navigation;
    }
    QLabel* popupText() const { return shell->shown ? shell->shown->findChild<QLabel*>() : nullptr; }

    std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    // Replies by method name, taken from the front as requests arrive. A method without an entry
    // gets the responder's default.
    QHash<QString, QList<QByteArray>> answers;
};

// The popup opened by the start button waits for the group of this screen's own request. Its
// button stays disabled until that group is known and then leads to the conversation.
TEST_F(GroupScreensTest, CreatingAGroupOpensTheOwnersConversationOfTheGroupItsOwnRequestMade)
{
    contacts->add("Anna Berg", "anna", "sip:anna@127.0.0.1");
    contacts->add("Alice", "alice", "sip:alice@127.0.0.1");
    contacts->add("Bob Stone", "bob", "gsm:123");
    auto navigation = page();
    auto* search = new SearchContactsViewController;
    navigation->pushViewController(search, false);
    EXPECT_TRUE(testing_support::drainEvents());
    // The user is never offered.
    ASSERT_EQ(search->sections(), (QStringList{"A", "B"}));
    // Both Anna and Alice begin with A. The user here is alice, so only Anna is left in the
    // section.
    ASSERT_EQ(search->contactsInSection("A").size(), 1);
    search->selectContact("A", 0);
    search->selectContact("B", 0);
    ASSERT_TRUE(search->buttonStartGroupChat()->isEnabled());
    search->buttonStartGroupChat()->click();
    EXPECT_EQ(search->labelInfoText()->text(), widgets::localized("group_chat_start_conversation_info"));
    EXPECT_FALSE(search->buttonInfo()->isEnabled());

    // Another group made meanwhile (another device of the user's) is not this screen's.
    const GroupChatContactRef other = makeGroup(55, "alice", {member("carol", "Carol")}, gcsActive);
    manager()->notifyAllListenersAboutNewGroupChatContact(other);
    // A creation row follows the notice of the new group, so the screen hears of the foreign group
    // in both ways and must take it from neither.
    auto otherCreated = std::make_shared<GroupChatMessage>();
    otherCreated->setChatId(55);
    otherCreated->setType(gcmtCreate);
    manager()->notifyAllListenersAboutNewGroupChatMessage(otherCreated);
    EXPECT_FALSE(search->groupChatOwner());
    EXPECT_FALSE(search->buttonInfo()->isEnabled());

    // The reply to addGroup arrives through the event loop, so the flag can only be waited for.
    // The group is checked after it.
    ASSERT_TRUE(waitFor([&] { return search->goToConversation(); }));
    ASSERT_TRUE(search->groupChatOwner());
    EXPECT_EQ(search->groupChatOwner()->chatId(), 77);
    EXPECT_TRUE(search->buttonInfo()->isEnabled());
    const QVariantMap sent = calls("addGroup").front();
    EXPECT_EQ(sent.value("gs"), "");
    EXPECT_EQ(sent.value("dn"), "Alice A");
    EXPECT_EQ(
        sent.value("gm").toList(),
        (QVariantList{QVariantMap{{"l", "anna"}, {"dn", "anna@127.0.0.1"}}, QVariantMap{{"l", "bob"}, {"dn", "123"}}}));

    search->buttonInfo()->click();
    QWidget* top = navigation->topViewController();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->objectName(), "GroupChatOwnerViewController");
    EXPECT_EQ(top->property("groupChatId").toLongLong(), 77);
    // The root and the conversation make two. The search has left the stack, so going back from
    // the conversation does not lead to it.
    EXPECT_EQ(navigation->viewControllers().size(), 2);
    EXPECT_FALSE(shell->shown);
}

TEST_F(GroupScreensTest, ARefusedCreationLeavesThePopupWaitingWithoutAGroup)
{
    // The body is a bare "500" in place of an object with an id, so there is no chat id for the
    // screen to take.
    answers["addGroup"] = {"500"};
    contacts->add("Bob Stone", "bob", "sip:bob@127.0.0.1");
    auto navigation = page();
    auto* search = new SearchContactsViewController;
    navigation->pushViewController(search, false);
    EXPECT_TRUE(testing_support::drainEvents());
    search->selectContact("B", 0);
    search->buttonStartGroupChat()->click();
    // The failed group still turns up among the conversations. Waiting for it, then for the
    // outstanding replies and the queued events, gives the screen every chance to take it wrongly
    // before the checks that nothing happened.
    ASSERT_TRUE(waitFor([&] { return !manager()->conversations().isEmpty(); }));
    waitForReplies(api.get());
    EXPECT_TRUE(testing_support::drainEvents());
    // The failed group ("not created") is not taken either.
    EXPECT_FALSE(search->groupChatOwner());
    EXPECT_FALSE(search->buttonInfo()->isEnabled());
    EXPECT_TRUE(shell->shown);
    EXPECT_EQ(navigation->topViewController(), search);
}

TEST_F(GroupScreensTest, TheOwnerAddsPeopleThroughTheSearchAndComesBack)
{
    contacts->add("Bob", "bob", "sip:bob@127.0.0.1");
    contacts->add("Dora", "dora", "gsm:+4912345");
    const GroupChatContactRef group
        = makeGroup(61, "alice", {member("alice", "Alice"), member("bob", "Bob")}, gcsActive);
    auto navigation = page();
    auto* settings = new GroupChatSettingsOwnerViewController;
    settings->setGroupChatOwner(group);
    navigation->pushViewController(settings, false);
    EXPECT_TRUE(testing_support::drainEvents());
    settings->buttonAddNextPerson()->click();
    auto* search = qobject_cast<SearchContactsViewController*>(navigation->topViewController());
    ASSERT_TRUE(search);
    EXPECT_TRUE(testing_support::drainEvents());
    // The search works on the very group of the settings screen. That is what makes its start
    // button add members instead of creating a group.
    EXPECT_EQ(search->groupChatOwner(), group);
    // Bob is in the group already.
    ASSERT_EQ(search->sections(), QStringList{"D"});
    search->selectContact("D", 0);
    search->buttonStartGroupChat()->click();
    // The settings are back on top directly after the click. The request is waited for only
    // afterwards, so the way back does not depend on the reply.
    EXPECT_EQ(navigation->topViewController(), settings);
    ASSERT_TRUE(waitFor([&] { return !calls("addMember").isEmpty(); }));
    const QVariantMap sent = calls("addMember").front();
    EXPECT_EQ(sent.value("id"), 61);
    // Only the newly chosen person is sent, not the members who are already in the group.
    EXPECT_EQ(sent.value("gm").toList(), (QVariantList{QVariantMap{{"l", "dora"}, {"dn", "+4912345"}}}));
}

TEST_F(GroupScreensTest, TheSearchOffersAtMostFiveParticipantsInCaseBlindSections)
{
    for (const QString name : {"anna", "Albert", "bob", "Carol", "dave", "Eve", "Frank"})
        contacts->add(name, name.toLower(), "sip:" + name.toLower() + "@127.0.0.1");
    struct Case {
        // The limit of five includes those already in the group. With nobody present five can be
        // chosen; with bob, carol and alice present 5 - 3 = 2 are left, the user's own entry
        // counting too.
        QList<QVariantMap> present;
        int choosable;
        QStringList sections;
    };
    const QList<Case> cases{
        {{}, 5, {"A", "B", "C", "D", "E", "F"}},
        {{member("bob", "bob"), member("carol", "Carol"), member("alice", "Alice")}, 2, {"A", "D", "E", "F"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choosable);
        GroupChatContactRef group;
        if (!c.present.isEmpty())
            group = makeGroup(9, "alice", QVariantList(c.present.begin(), c.present.end()), gcsActive);
        // This screen is never shown, so its list is filled by hand. The group has to be set
        // before that, because its members are left out of the sections.
        SearchContactsViewController search;
        search.setGroupChatOwner(group);
        search.updateDataSource();
        ASSERT_EQ(search.sections(), c.sections);
        // "anna" and "Albert" share "A", in the store's order.
        EXPECT_EQ(search.contactsInSection("A").front().toMap().value("name"), "anna");
        // Contacts are chosen in section order up to the limit: anna, Albert, bob, Carol and dave
        // in the first case, anna and Albert in the second. Frank stays unchosen in both, so
        // selecting him next is exactly one too many.
        int chosen = 0;
        for (const QString& section : search.sections())
            for (int row = 0; row < search.contactsInSection(section).size() && chosen < c.choosable; ++row, ++chosen)
                search.selectContact(section, row);
        ASSERT_EQ(search.chatParticipants().size(), c.choosable);
        EXPECT_FALSE(shell->shown);
        search.selectContact("F", 0);
        EXPECT_EQ(search.chatParticipants().size(), c.choosable);
        ASSERT_TRUE(shell->shown);
        // The popup names the overall limit of five, even where only two could still be chosen.
        EXPECT_EQ(search.labelInfoText()->text(),
                  core::format(widgets::localized("group_chat_maximum_participants_info"), qint64(5)));
        search.buttonInfo()->click();
        EXPECT_FALSE(shell->shown);
        // Un-choosing every contact disables the start button.
        while (!search.chatParticipants().isEmpty()) {
            EXPECT_TRUE(search.buttonStartGroupChat()->isEnabled());
            // Copied, because selecting the contact again takes it out of the list that is being
            // read. It is then found by value in its section, and each pass of the outer loop
            // removes one participant.
            const QVariant first = search.chatParticipants().front();
            for (const QString& section : search.sections())
                if (const int row = int(search.contactsInSection(section).indexOf(first)); row >= 0)
                    search.selectContact(section, row);
        }
        EXPECT_FALSE(search.buttonStartGroupChat()->isEnabled());
    }
}

TEST_F(GroupScreensTest, AParticipantGoesWithoutTheSchemeOfItsCallItem)
{
    const QList<std::pair<QString, QString>> cases{{"gsm:123", "123"},           {"dorvo!:4711", "4711"},
                                                   {"email:a@b.org", "a@b.org"}, {"sip:bob@h.org", "bob@h.org"},
                                                   {"sip:gsm:1", "gsm:1"},       {"bob@h.org", "bob@h.org"}};
    for (const auto& [item, dn] : cases) {
        const QVariantMap contact{{"name", "Bob"}, {"login", "bob"}, {"callItem", item}};
        EXPECT_EQ(SearchContactsViewController::participantEntry(contact), (QVariantMap{{"l", "bob"}, {"dn", dn}}))
            << item.toStdString();
    }
}

TEST_F(GroupScreensTest, TheInvitationSendsOneJoinAtATimeAndHandsTheMemberScreenOnce)
{
    // The first join is refused and the second succeeds, so one run covers both the retry and the
    // handover.
    answers["joinGroup"] = {"404", R"({"mid":6})"};
    const GroupChatContactRef group = makeGroup(
        88, "anna", {member("anna", "Anna <b>B</b>"), member("bob", "Bob"), member("alice", "Alice")}, gcsInvited, "");
    // Declared before the screen and so destroyed after it. The screen's pointer to its delegate
    // stays valid for as long as the screen lives.
    Invitations delegate;
    GroupChatInvitationViewController screen;
    screen.setDelegate(&delegate);
    screen.setGroupChatOwner(group);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.buttonJoin()->isEnabled(); }));
    // No subject: no quotes; the inviter's name is shown as it stands.
    EXPECT_EQ(screen.labelInformation()->text(),
              core::format(widgets::localized("group_chat_invitation_info"), "Anna <b>B</b>", "", quint64(3)));
    // A name comes from another user. As plain text its "<b>" is shown literally and not taken as
    // markup.
    EXPECT_EQ(screen.labelInformation()->textFormat(), Qt::PlainText);

    // Two clicks and a direct call follow each other with no reply in between. The direct call
    // goes past the button, so a disabled button alone would not hold it back; the single
    // joinGroup request counted below shows that the later attempts send nothing.
    screen.buttonJoin()->click();
    screen.buttonJoin()->click();
    screen.join();
    // Refused: the button comes back.
    ASSERT_TRUE(waitFor([&] { return screen.buttonJoin()->isEnabled(); }));
    EXPECT_EQ(calls("joinGroup").size(), 1);
    EXPECT_TRUE(delegate.accepted.isEmpty());

    screen.buttonJoin()->click();
    ASSERT_TRUE(waitFor([&] { return !delegate.accepted.isEmpty(); }));
    // The details fetched after the join update the group once more.
    ASSERT_TRUE(waitFor([&] { return !calls("getGroup").isEmpty(); }));
    waitForReplies(api.get());
    EXPECT_TRUE(testing_support::drainEvents());
    ASSERT_EQ(delegate.accepted.size(), 1);
    EXPECT_EQ(delegate.accepted.front()->objectName(), "GroupChatMemberViewController");
    EXPECT_EQ(delegate.accepted.front()->property("groupChatId").toLongLong(), 88);
    EXPECT_EQ(calls("joinGroup").size(), 2);
    // Declining only tells the delegate. The count is taken before the click and compared after
    // the events have run, so a request of any method would show.
    const qsizetype sent = server.requests("/gc/gch.ashx").size();
    screen.buttonDecline()->click();
    EXPECT_EQ(delegate.declined, 1);
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(server.requests("/gc/gch.ashx").size(), sent);
}

TEST_F(GroupScreensTest, AnInvitationFromAPushWaitsForTheFirstRowOfItsGroup)
{
    GroupChatInvitationViewController screen;
    // A push gives the screen an id and no group object. Until the manager has a row for chat 66
    // there is nothing to show, and joining stays disabled.
    screen.setProperty("groupChatId", qint64(66));
    screen.show();
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(screen.labelInformation()->text().isEmpty());
    EXPECT_FALSE(screen.buttonJoin()->isEnabled());
    auto invitation = std::make_shared<GroupChatMessage>();
    invitation->setChatId(66);
    invitation->setType(gcmtWait);
    invitation->setState(gcmsReceived);
    invitation->setFromWho("anna");
    // The manager learns of the chat through this row, and the waiting screen picks up the group
    // that comes with it.
    manager()->ioAddMessage(core::ref(invitation));
    ASSERT_TRUE(waitFor([&] { return screen.buttonJoin()->isEnabled(); }));
    EXPECT_FALSE(screen.labelInformation()->text().isEmpty());
    // Seen here, the invitation no longer counts as unread.
    EXPECT_TRUE(invitation->confirmed());
}

TEST_F(GroupScreensTest, TheRowsShowMeTheAdminTheRawStateAndRemoveButtonsOnlyToTheOwner)
{
    for (const bool ownerScreen : {true, false}) {
        SCOPED_TRACE(ownerScreen);
        // The user is alice in both runs. With bob as the owner the same members are seen from an
        // ordinary member's side.
        const QString owner = ownerScreen ? "alice" : "bob";
        const GroupChatContactRef group
            = makeGroup(ownerScreen ? 31 : 32, owner,
                        {member("alice", "whatever"), member("bob", "Bob"), member("carol", "<i>Carol</i>", "x")},
                        gcsActive, ownerScreen ? "<b>Team</b>" : "");
        std::unique_ptr<GroupChatSettingsViewController> screen;
        if (ownerScreen)
            screen = std::make_unique<GroupChatSettingsOwnerViewController>();
        else
            screen = std::make_unique<GroupChatSettingsMemberViewController>();
        screen->setGroupChatOwner(group);
        screen->show();
        // The group may take its participants after the screen shows: the rows follow them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->tableViewParticipants()->rowCount() == 3; }, 10000));
        EXPECT_EQ(screen->labelParticipants()->text(), widgets::localized("group_chat_participants") + " (3 of 10)");
        // The rows are matched to the group's own order of participants, which is read here and
        // not assumed.
        const QVariantList participants = group->participantsArray();
        ASSERT_EQ(screen->tableViewParticipants()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const QVariantMap entry = participants.at(row).toMap();
            const QString login = entry.value("l").toString();
            SCOPED_TRACE(login.toStdString());
            GroupChatSettingsTableViewCell* cell = screen->cellAt(row);
            ASSERT_TRUE(cell);
            const bool isOwner = login == owner;
            // Visibility is asked relative to the cell, so the answer depends on what the cell
            // shows or hides and not on whether the window is really on the screen.
            EXPECT_EQ(cell->buttonRemoveMember()->isVisibleTo(cell), ownerScreen && !isOwner);
            EXPECT_EQ(cell->labelGroupAdmin()->isVisibleTo(cell), isOwner);
            EXPECT_EQ(cell->statusImageView()->isVisibleTo(cell), !isOwner);
            EXPECT_EQ(cell->nameLabel()->textFormat(), Qt::PlainText);
            // The user's own row shows the localized "me" and not the stored name "whatever". Its
            // participant is left empty, so that it names nobody who could be removed.
            if (login == "alice") {
                EXPECT_EQ(cell->nameLabel()->text(), widgets::localized("group_chat_me"));
                EXPECT_TRUE(cell->participant().isEmpty());
            } else {
                EXPECT_EQ(cell->nameLabel()->text(), entry.value("dn").toString());
                EXPECT_EQ(cell->participant(), entry);
            }
            // The state "x" has no text or picture of its own. It is shown as it came, and the
            // picture shrinks to no width so that it leaves no gap.
            if (login == "carol") {
                EXPECT_EQ(cell->statusTextLabel()->text(), "x");
                EXPECT_EQ(cell->statusImageView()->width(), 0);
            } else {
                EXPECT_EQ(cell->statusTextLabel()->text(), widgets::localized("group_chat_status_joined"));
                EXPECT_GT(cell->statusImageView()->width(), 0);
            }
        }
        if (ownerScreen) {
            // The cast is sound because this branch runs only when the owner's screen was built
            // above.
            auto* owning = static_cast<GroupChatSettingsOwnerViewController*>(screen.get());
            EXPECT_EQ(owning->textFieldSetGroupSubject()->text(), "<b>Team</b>");
        } else {
            // A member cannot edit the subject, so an empty one is replaced by the general title.
            // The owner's field shows the stored text itself.
            EXPECT_EQ(screen->labelGroupSubject()->text(), widgets::localized("group_chat_new_group_chat"));
            EXPECT_EQ(screen->labelGroupSubject()->textFormat(), Qt::PlainText);
        }
        // An own row's empty entry is ignored.
        screen->onContactDeleteRequest({});
        EXPECT_FALSE(shell->shown);
    }
}

// Both popups are answered on the same screen, so a cancelled removal must leave nothing behind
// that a later confirmation could carry out.
TEST_F(GroupScreensTest, RemoveThenCancelThenDeleteSendsOnlyTheDeletion)
{
    const GroupChatContactRef group = makeGroup(
        41, "alice", {member("alice", "Alice"), member("bob", "Bob B"), member("carol", "Carol")}, gcsActive);
    auto navigation = page();
    auto* screen = new GroupChatSettingsOwnerViewController;
    screen->setGroupChatOwner(group);
    navigation->pushViewController(screen, false);
    EXPECT_TRUE(testing_support::drainEvents());
    // The row is looked up by the member's whole entry, including the default state "j", because
    // the order of the rows belongs to the group.
    const int bobRow = int(group->participantsArray().indexOf(QVariant(member("bob", "Bob B"))));
    ASSERT_GE(bobRow, 0);
    screen->cellAt(bobRow)->buttonRemoveMember()->click();
    ASSERT_TRUE(shell->shown);
    EXPECT_EQ(screen->labelInfoText()->text(),
              core::format(widgets::localized("group_chat_remove_from_group_chat_info"), "Bob B"));
    EXPECT_EQ(screen->participantToRemove().value("l"), "bob");
    screen->buttonInfoLeft()->click();
    EXPECT_FALSE(shell->shown);
    EXPECT_TRUE(screen->participantToRemove().isEmpty());

    screen->buttonBottom()->click();
    EXPECT_EQ(screen->labelInfoHeader()->text(), widgets::localized("group_chat_delete_group_chat"));
    screen->buttonInfoRight()->click();
    EXPECT_FALSE(shell->shown);
    // The settings leave the stack on confirmation, before the service has answered. The screen
    // must not be used after this; the group's state is what shows the reply.
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    ASSERT_TRUE(waitFor([&] { return group->state() == gcsClosed; }));
    // The full list holds one entry, so neither the cancelled removal nor anything else went to
    // the service.
    EXPECT_EQ(methods(), QStringList{"delGroup"});
    EXPECT_EQ(calls("delGroup").front().value("id"), 41);
}

TEST_F(GroupScreensTest, AnUnchangedSubjectSendsNothingAndAClearedOneTheEmptySubject)
{
    const GroupChatContactRef group
        = makeGroup(42, "alice", {member("alice", "Alice"), member("bob", "Bob")}, gcsActive);
    GroupChatSettingsOwnerViewController screen;
    screen.setGroupChatOwner(group);
    screen.show();
    // The field follows the group, which may take its details after the screen shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.textFieldSetGroupSubject()->text() == "Team"; }, 10000));
    ASSERT_EQ(screen.textFieldSetGroupSubject()->text(), "Team");
    EXPECT_FALSE(screen.viewUnderlineSubject()->isVisibleTo(&screen));
    // The field still holds "Team", the group's current subject, so ending the edit here must send
    // nothing. The single request counted below belongs to the cleared field.
    screen.textFieldDidEndEditing();
    screen.textFieldSetGroupSubject()->clear();
    screen.textFieldDidEndEditing();
    ASSERT_TRUE(waitFor([&] { return group->chatName().isEmpty(); }));
    EXPECT_EQ(methods(), QStringList{"setGroupSubject"});
    EXPECT_EQ(calls("setGroupSubject").front().value("gs"), "");
    // The reply brings the empty subject back into the field.
    ASSERT_TRUE(waitFor([&] { return screen.viewUnderlineSubject()->isVisibleTo(&screen); }));
    EXPECT_EQ(screen.textFieldSetGroupSubject()->text(), "");
}

TEST_F(GroupScreensTest, AGroupClosedMeanwhileTakesItsSettingsOffTheStack)
{
    for (const bool ownerScreen : {false, true}) {
        SCOPED_TRACE(ownerScreen);
        // The two runs use different ids, so the second does not meet the group that the first one
        // closed.
        const GroupChatContactRef group = makeGroup(ownerScreen ? 51 : 52, ownerScreen ? "alice" : "bob",
                                                    {member("alice", "Alice"), member("bob", "Bob")}, gcsActive);
        auto navigation = page();
        GroupChatSettingsViewController* screen = nullptr;
        if (ownerScreen)
            screen = new GroupChatSettingsOwnerViewController;
        else
            screen = new GroupChatSettingsMemberViewController;
        screen->setGroupChatOwner(group);
        navigation->pushViewController(screen, false);
        EXPECT_TRUE(testing_support::drainEvents());
        // The close has to arrive while a question is open, which is the case where a popup could
        // be left over a screen that is gone.
        screen->buttonBottom()->click();
        ASSERT_TRUE(shell->shown);
        // The service's close arrives on the stack's thread.
        group->setState(gcsClosed);
        // The notice is sent from another thread, while the widgets live on this one. Joining at
        // once keeps the captured references valid, and the screen's reaction still needs the
        // event loop, hence the waiting below.
        std::thread([&] { manager()->notifyAllListenersAboutGroupChatContactUpdate(group); }).join();
        // The owner's settings go by themselves and take their popup along. The member's stay
        // until the left button is pressed and only then leave the stack.
        if (ownerScreen) {
            ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 1; }));
            EXPECT_FALSE(shell->shown);
        } else {
            EXPECT_TRUE(testing_support::drainEvents());
            EXPECT_EQ(navigation->viewControllers().size(), 2);
            screen->buttonInfoLeft()->click();
            EXPECT_EQ(navigation->viewControllers().size(), 1);
        }
    }
}

TEST_F(GroupScreensTest, TheScreensAreRegisteredAndPictured)
{
    // The screens have to be registered before they can be looked up by name below.
    MessagingScreens::install();
    for (const char* name : {"GroupChatSettingsOwnerViewController", "GroupChatSettingsMemberViewController",
                             "GroupChatInvitationViewController", "SearchContactsViewController"})
        EXPECT_TRUE(widgets::ScreenRegistry::has(name)) << name;
    for (const QString& name : GroupSettingsScenes::sceneNames()) {
        const QImage image = MessagingScreens::renderScene(name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
    }
    // The scenes leave the application's provider in place.
    EXPECT_EQ(manager()->provider(), contacts);
}

} // namespace
