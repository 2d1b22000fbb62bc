/*
 * Makes the named pictures from real screens over a group chat manager. SampleGroups uses the
 * registered manager if there is one; otherwise it prepares the storage, registers its own manager
 * and stores sample rows, which its destructor deletes again. render keeps that object alive until
 * the picture is taken, then returns the framed image, or a null image when the name is unknown or
 * no group exists.
 */
#include "messaging/ui/GroupChatScenes.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "messaging/GroupChatManager.h"
#include "messaging/GroupChatModule.h"
#include "messaging/Keys.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/GroupChatViewController.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace messaging {

namespace {

// The destructor deletes the samples by these ids, so a new sample group must be added to its loop
// as well.
constexpr qint64 kTrip = 960001;
constexpr qint64 kInvitation = 960002;
constexpr qint64 kClosed = 960003;

// One row in short form. who is a bare login, with "me" for the user, and minutesAgo counts back
// from now: 60 * 29 - 5 = 1735 puts a row 28 hours and 55 minutes ago.
struct SampleRow {
    qint64 chat;
    int type;
    int state;
    bool confirmed;
    const char* who;
    const char* name;
    const char* text;
    int minutesAgo;
};

// Groups for the pictures; they go again when the picture is taken.
class SampleGroups {
public:
    SampleGroups()
    {
        manager = core::Askable::askFor(messaging::kGroupChatMgr);
        // With a manager already there nothing is stored, and registered stays false, so the
        // destructor leaves the user's rows alone.
        if (manager)
            return;
        GroupChatModule::prepareStorage();
        manager = std::make_shared<GroupChatManager>();
        // Registered under the common key, so that code asking for the manager while the picture
        // is made gets this one.
        core::Askable::registerConstValue(manager, messaging::kGroupChatMgr);
        registered = true;
        const QString me = GroupChatManager::myLogin().isEmpty() ? QStringLiteral("me") : GroupChatManager::myLogin();
        const double now = double(QDateTime::currentSecsSinceEpoch());
        // Builds the text of an info row as compact JSON with sorted keys, such as
        // {"gm":[{"dn":"Anna Berg","l":"anna","s":"j"}, ...],"go":"anna","gs":"Weekend trip"}.
        const auto info = [](const char* subject, const QString& owner) {
            QJsonArray members;
            const std::initializer_list<std::pair<const char*, const char*>> people
                = {{"anna", "Anna Berg"}, {"bob", "Bob Lee"}, {"me", "Me"}};
            for (const auto& [login, name] : people)
                members.append(QJsonObject{{QStringLiteral("l"), QString::fromLatin1(login)},
                                           {QStringLiteral("dn"), QString::fromLatin1(name)},
                                           {QStringLiteral("s"), QStringLiteral("j")}});
            return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("gs"), QString::fromUtf8(subject)},
                                                               {QStringLiteral("go"), owner},
                                                               {QStringLiteral("gm"), members}})
                                         .toJson(QJsonDocument::Compact));
        };
        // The last trip message and the invitation are unconfirmed, so these two groups have
        // something unread. The invitation gets no info row below, unlike the other two.
        const QList<SampleRow> rows = {
            {kTrip, gcmtCreate, gcmsSent, true, "anna", "Anna Berg", "New group created", 60 * 30},
            {kTrip, gcmtJoin, gcmsReceived, true, "bob", "Bob Lee", "Bob Lee joined", 60 * 29},
            {kTrip, gcmtMessage, gcmsReceived, true, "anna", "Anna Berg", "Who brings the tent? {smile}", 60 * 29 - 5},
            {kTrip, gcmtMessage, gcmsSent, true, "me", "Me", "I have one for four people", 50},
            {kTrip, gcmtMessage, gcmsReceived, false, "bob", "Bob Lee", "Great, then we leave at 9 on Saturday", 4},
            {kInvitation, gcmtWait, gcmsReceived, false, "carol", "Carol", "You were invited to a group", 60 * 3},
            {kClosed, gcmtCreate, gcmsSent, true, "me", "Me", "New group created", 60 * 24 * 6},
            {kClosed, gcmtMessage, gcmsReceived, true, "anna", "Anna Berg", "The report is done", 60 * 24 * 5},
            {kClosed, gcmtClose, gcmsReceived, true, "anna", "Anna Berg", "The group was closed", 60 * 24 * 5 - 10},
        };
        // These times are in seconds: 60 * 30 * 60 = 108000 is 30 hours, the same moment as the
        // trip's create row with its 60 * 30 minutes.
        store(kTrip, gcmtInfo, info("Weekend trip", QStringLiteral("anna")), now - 60 * 30 * 60);
        store(kClosed, gcmtInfo, info("Project Alpha", me), now - 60 * 24 * 6 * 60);
        for (const SampleRow& sample : rows) {
            auto row = std::make_shared<GroupChatMessage>();
            row->setChatId(sample.chat);
            row->setType(sample.type);
            row->setState(sample.state);
            row->setConfirmed(sample.confirmed);
            const QString who = QString::fromLatin1(sample.who);
            // The user's rows carry the login found above, so they count as own messages; others
            // get an address made from their login. memberLogin keeps the bare login, the form
            // used in the info's member list.
            row->setFromWho(who == QLatin1String("me") ? me : QStringLiteral("sip:%1@example.org").arg(who));
            row->setMemberLogin(who);
            row->setDisplayName(QString::fromUtf8(sample.name));
            row->setText(QString::fromUtf8(sample.text));
            row->setTime(now - sample.minutesAgo * 60.0);
            core::AutoSerializer::storeData(row.get());
        }
    }
    ~SampleGroups()
    {
        if (!registered)
            return;
        // The delete goes by chat id alone, so it takes the info rows along with the messages.
        for (qint64 chat : {kTrip, kInvitation, kClosed})
            core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table WHERE chatId=?"), {chat},
                                          &GroupChatMessage::staticMetaObject);
        core::Askable::unregisterKey(messaging::kGroupChatMgr);
    }
    // Falls back to the first conversation when the id is missing, as can happen with a manager
    // that was already registered. Null means there are no conversations.
    GroupChatContactRef group(qint64 chat) const
    {
        const QList<GroupChatContactRef> all = manager->conversations();
        for (const GroupChatContactRef& each : all)
            if (each->chatId() == chat)
                return each;
        return all.isEmpty() ? nullptr : all.front();
    }

    // Set once the constructor is done, either found or made there.
    std::shared_ptr<GroupChatManager> manager;

private:
    // Stores a row that has only a type, text and time; sender, state and confirmation keep their
    // defaults.
    static void store(qint64 chat, int type, const QString& text, double time)
    {
        auto row = std::make_shared<GroupChatMessage>();
        row->setChatId(chat);
        row->setType(type);
        row->setText(text);
        row->setTime(time);
        core::AutoSerializer::storeData(row.get());
    }

    // True only when this object made the manager and the samples; the destructor cleans up on
    // this alone.
    bool registered = false;
};

} // namespace

QStringList GroupChatScenes::names()
{
    return {QStringLiteral("messages-groups"), QStringLiteral("group-conversation"),
            QStringLiteral("group-conversation-closed")};
}

QImage GroupChatScenes::render(const QString& name, const Framer& framed)
{
    // Tested before SampleGroups is made, so an unknown name touches no storage.
    if (!names().contains(name))
        return {};
    // Declared before the screens, so it is destroyed after them and they never outlive the
    // manager's registration.
    SampleGroups groups;
    if (name == QLatin1String("messages-groups")) {
        ConversationBuddyListVC list;
        list.afterAppear();
        return framed(&list, list.windowTitle());
    }
    // "group-conversation-closed" asks for kClosed and "group-conversation" for kTrip.
    const GroupChatContactRef group = groups.group(name.endsWith(QLatin1String("closed")) ? kClosed : kTrip);
    if (!group) {
        LOGE("No group to picture in %@", name);
        return {};
    }
    GroupChatMemberViewController screen;
    screen.setGroupChatOwner(group);
    return framed(&screen, screen.prepareChatName());
}

} // namespace messaging
