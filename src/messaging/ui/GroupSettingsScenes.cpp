/*
 * Registers four screens under the names other code makes them by, and draws each of them with
 * sample data. For a picture, render first puts a SceneManager in place, so that the screen finds
 * a manager with the sample provider, then builds a sample group where one is needed, fills the
 * screen and passes it to the caller's framing function. The provider and the registry entry are
 * shared with the rest of the program, so they are changed for the length of one render and put
 * back by SceneManager's destructor.
 */
#include "messaging/ui/GroupSettingsScenes.h"

#include "core/Askable.h"
#include "messaging/GroupChatModule.h"
#include "messaging/Keys.h"
#include "messaging/ui/GroupChatInvitationViewController.h"
#include "messaging/ui/GroupChatSettingsMemberViewController.h"
#include "messaging/ui/GroupChatSettingsOwnerViewController.h"
#include "messaging/ui/GroupScreensSupport.h"
#include "messaging/ui/SearchContactsViewController.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace messaging {

namespace {

// Sample contacts as dictionaries: the picture needs no contacts store.
struct SampleProvider : GroupChatProviderProtocol {
    QVariantList getNativeContacts() override
    {
        QVariantList list;
        for (const char* name : {"Anna Berg", "anders", "Bob Stone", "Carol King", "Dave Miller", "Erik Lund"}) {
            // The login is the first word in lower case: "Anna Berg" gives "anna", while "anders",
            // having no space, is taken whole.
            const QString login = QString::fromLatin1(name).section(QLatin1Char(' '), 0, 0).toLower();
            list << QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                                {QStringLiteral("login"), login},
                                {QStringLiteral("callItem"), QStringLiteral("sip:%1@example.org").arg(login)}};
        }
        return list;
    }
    // An invalid value means that no contact is found, so names have to come from the group's own
    // member list.
    QVariant findContactWithLogin(const QString&) override { return {}; }
    // This and getGroupChatLogin expect the maps built in getNativeContacts; a value of another
    // kind gives an empty string.
    QString getSortName(const QVariant& c) override { return c.toMap().value(QStringLiteral("name")).toString(); }
    QString getGroupChatLogin(const QVariant& c) override
    {
        return c.toMap().value(QStringLiteral("login")).toString();
    }
    QString getMyGroupChatDisplayName() override { return QStringLiteral("Me"); }
    QVariant getDefaultSubAcc(const QVariant& c) override { return c; }
    void presentLocalNotificationForGroupChatMessage(const QVariant&) override {}
    void handlePushMessage(const QVariantMap&) override {}
    int getMaximumParticipantsValue() override { return 10; }
};

// A manager with the sample provider for the time of one picture: the application's own when
// it has one, else one registered only meanwhile.
class SceneManager {
public:
    SceneManager()
    {
        manager = groupChatManager();
        if (manager) {
            // Kept for the destructor. In the other branch oldProvider stays null, as a manager
            // made here had none before.
            oldProvider = manager->provider();
        } else {
            // Without group chat booted the groups' table is not bound yet.
            GroupChatModule::prepareStorage();
            manager = std::make_shared<GroupChatManager>();
            // Registered under the usual key, because groupChatManager() and the screens look the
            // manager up there.
            core::Askable::registerConstValue(manager, messaging::kGroupChatMgr);
            registered = true;
        }
        manager->setProvider(std::make_shared<SampleProvider>());
    }
    ~SceneManager()
    {
        // The application's manager outlives this object, so it must not keep the sample provider.
        // The key is removed just when it was registered here; otherwise the application would
        // lose its own manager.
        manager->setProvider(oldProvider);
        if (registered)
            core::Askable::unregisterKey(messaging::kGroupChatMgr);
    }

private:
    std::shared_ptr<GroupChatManager> manager;
    std::shared_ptr<GroupChatProviderProtocol> oldProvider;
    bool registered = false;
};

// An empty owner makes the user the owner: the list is then the user, Bob, Carol and Dave. With
// "anna" it is Anna, Bob, Carol and Dave, and the user is added as a fifth member.
GroupChatContactRef sampleGroup(const QString& owner, int state)
{
    // Without an account the login is empty, and "me" keeps the user's entry usable.
    const QString me = GroupChatManager::myLogin().isEmpty() ? QStringLiteral("me") : GroupChatManager::myLogin();
    const QString ownerLogin = owner.isEmpty() ? me : owner;
    auto group = std::make_shared<GroupChatContact>(4711);
    QJsonArray members;
    const QList<std::tuple<QString, QString, QString>> people{{ownerLogin, owner.isEmpty() ? "Me" : "Anna Berg", "j"},
                                                              {"bob", "Bob Stone", "j"},
                                                              {"carol", "Carol King", "w"},
                                                              {"dave", "Dave Miller", "l"}};
    for (const auto& [login, name, status] : people)
        members << QJsonObject{{"l", login}, {"dn", name}, {"s", status}};
    if (!owner.isEmpty())
        members << QJsonObject{{"l", me}, {"dn", "Me"}, {"s", "j"}};
    const QJsonObject info{{"gs", "Weekend trip"}, {"go", ownerLogin}, {"gm", members}, {"ts", "2026-05-02T18:30:00"}};
    // Handed over as JSON text, so the members pass through the group's own reading of it instead
    // of being set one by one.
    group->setGroupChatInfo(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
    group->setOwnerLogin(ownerLogin);
    // The same limit as SampleProvider::getMaximumParticipantsValue; the two should be changed
    // together.
    group->setMaximumMembersCount(10);
    group->setState(state);
    return group;
}

} // namespace

// Must have run before makeGroupScreen is asked for one of these names. Each call of a maker gives
// a new screen, which belongs to whoever asked for it.
void GroupSettingsScenes::install()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("GroupChatSettingsOwnerViewController"),
                                            [] { return new GroupChatSettingsOwnerViewController; });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("GroupChatSettingsMemberViewController"),
                                            [] { return new GroupChatSettingsMemberViewController; });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("GroupChatInvitationViewController"),
                                            [] { return new GroupChatInvitationViewController; });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("SearchContactsViewController"),
                                            [] { return new SearchContactsViewController; });
}

QStringList GroupSettingsScenes::sceneNames()
{
    // render accepts exactly these names, and its last branch has no test of its own: a name added
    // here without a branch there would draw the contact search.
    return {QStringLiteral("group-settings-owner"), QStringLiteral("group-settings-member"),
            QStringLiteral("group-invitation"), QStringLiteral("contact-search")};
}

QImage GroupSettingsScenes::render(const QString& name, const std::function<QImage(QWidget*, const QString&)>& framed)
{
    if (!sceneNames().contains(name))
        return {};
    // Made after the name check, so an unknown name leaves the registry alone. Declared before the
    // screens, it is destroyed after them, and they have the sample provider during their whole
    // life.
    SceneManager scene;
    const QString title
        = widgets::localized(name == QLatin1String("contact-search")         ? "group_chat_select_friends"
                                 : name == QLatin1String("group-invitation") ? "group_chat_invitation"
                                                                             : "group_chat_group_settings");
    if (name == QLatin1String("group-settings-owner")) {
        // The empty login makes the user the owner, which is the case this screen is for.
        const auto group = sampleGroup({}, gcsActive);
        GroupChatSettingsOwnerViewController screen;
        screen.setGroupChatOwner(group);
        // The screen lives on the stack, so framed has to finish the picture before it returns.
        return framed(&screen, title);
    }
    if (name == QLatin1String("group-settings-member")) {
        const auto group = sampleGroup(QStringLiteral("anna"), gcsActive);
        GroupChatSettingsMemberViewController screen;
        screen.setGroupChatOwner(group);
        return framed(&screen, title);
    }
    if (name == QLatin1String("group-invitation")) {
        // The same members as above, but in the invited state, with Anna as the one who owns the
        // group.
        const auto group = sampleGroup(QStringLiteral("anna"), gcsInvited);
        GroupChatInvitationViewController screen;
        screen.setGroupChatOwner(group);
        return framed(&screen, title);
    }
    SearchContactsViewController screen;
    // The list must be filled before contacts are picked from it by letter and index. Among the
    // sample names two begin with A and just Carol King with C.
    screen.updateDataSource();
    screen.selectContact(QStringLiteral("A"), 0);
    screen.selectContact(QStringLiteral("C"), 0);
    return framed(&screen, title);
}

} // namespace messaging
