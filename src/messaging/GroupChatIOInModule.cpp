#include "messaging/GroupChatIOInModule.h"

#include "core/Askable.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "core/Value.h"
#include "messaging/AttachmentsIOInModule.h"
#include "messaging/FromToTransformer.h"
#include "messaging/GroupChatManager.h"
#include "messaging/GroupChatMessageTransformer.h"
#include "messaging/Keys.h"
#include "messaging/LocalizedText.h"

#include <QHash>

namespace messaging {

namespace {

const QString kHead = QStringLiteral("~[GC ");
const QString kYes = QStringLiteral("YES");

// user@host of a SIP address, without scheme, display name, parameters or port, host in lower
// case: the parts that name the sender.
QString senderKey(QString address)
{
    address = address.trimmed();
    const qsizetype open = address.indexOf(QLatin1Char('<'));
    if (open >= 0)
        address = address.mid(open + 1);
    for (const QChar stop : {QLatin1Char('>'), QLatin1Char(';'), QLatin1Char('?')}) {
        const qsizetype at = address.indexOf(stop);
        if (at >= 0)
            address.truncate(at);
    }
    for (const char* scheme : {"sips:", "sip:"})
        if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            address = address.mid(int(qstrlen(scheme)));
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    QString user = at >= 0 ? address.left(at) : QString();
    QString host = at >= 0 ? address.mid(at + 1) : address;
    if (host.startsWith(QLatin1Char('['))) {
        host = host.left(host.indexOf(QLatin1Char(']')) + 1);
    } else {
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            host.truncate(colon);
    }
    return user + QLatin1Char('@') + host.toLower();
}

// A row already handed on is updated, not stored a second time.
void handOn(const std::shared_ptr<GroupChatManager>& manager, const GroupChatMessageRef& row)
{
    if (!manager)
        return;
    if (row->primKey() >= 0) {
        manager->groupChatMessageChanged(row, true);
        return;
    }
    manager->ioAddMessage(core::ref(row));
    if (const auto provider = manager->provider())
        provider->presentLocalNotificationForGroupChatMessage(core::ref(row));
}

} // namespace

bool GroupChatIOInModule::isFromService(const QString& from)
{
    const QString service
        = core::Utils::objectFromUserDefaultsForPath(kGroupChatServiceAddressKey).toString().trimmed();
    if (service.isEmpty() || from.trimmed().isEmpty())
        return false;
    return senderKey(service) == senderKey(from);
}

std::optional<QString> GroupChatIOInModule::simpleFieldValue(const QString& field, const QString& item)
{
    const qsizetype at = item.indexOf(field);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + field.size();
    qsizetype end = item.indexOf(QLatin1Char(' '), start);
    if (end < 0)
        end = item.indexOf(QLatin1Char(']'), start);
    if (end < 0) {
        LOGW("Malformed message");
        return std::nullopt;
    }
    return item.mid(start, end - start);
}

QString GroupChatIOInModule::prepareForVisualistaion(QString member)
{
    member.remove(QLatin1Char('['));
    member.remove(QLatin1Char('\''));
    member.replace(QLatin1Char(','), QStringLiteral(", "));
    return member;
}

int GroupChatIOInModule::kindOfCode(const QString& code)
{
    static const QHash<QString, int> kinds{
        {QStringLiteral("'NG'"), gcmtWait},      {QStringLiteral("'DG'"), gcmtClose},
        {QStringLiteral("'JG'"), gcmtJoin},      {QStringLiteral("'LG'"), gcmtLeave},
        {QStringLiteral("'NM'"), gcmtAddMember}, {QStringLiteral("'DM'"), gcmtDeleteMember},
        {QStringLiteral("'EG'"), gcmtEditGroup}, {QStringLiteral("'MG'"), gcmtMessage}};
    return kinds.value(code, gcmtCreate);
}

void GroupChatIOInModule::createPayloadForMessage(GroupChatMessage& row)
{
    const auto text = [](const char* key) { return localizedText(QLatin1String(key)); };
    const bool several = row.memberLogin().contains(QLatin1Char(','));
    switch (row.type()) {
    case gcmtCreate: row.setText(text("group_chat_new_group_has_been_created")); break;
    case gcmtJoin: row.setText(core::format(text("group_chat_%@_has_joined"), row.displayName())); break;
    case gcmtLeave: row.setText(core::format(text("group_chat_%@_has_left"), row.displayName())); break;
    case gcmtWait: row.setText(text("group_chat_you_have_received_invitation")); break;
    case gcmtClose: row.setText(text("group_chat_group_has_been_closed")); break;
    case gcmtEditGroup: row.setText(text("group_chat_subject_has_changed")); break;
    case gcmtDeleteMember:
        row.setText(several ? text("group_chat_members_have_been_deleted")
                            : text("group_chat_member_has_been_deleted"));
        if (!several && row.memberLogin() == GroupChatManager::myLogin())
            row.setType(gcmtClose);
        break;
    case gcmtAddMember:
        row.setText(several ? text("group_chat_new_members_have_been_added")
                            : text("group_chat_new_member_has_been_added"));
        break;
    default: break;
    }
}

bool GroupChatIOInModule::processIn(const QString& item, QVariantMap& context, core::IOLayer& layer)
{
    const core::SharedDict shared = core::sharedDictOf(context.value(QStringLiteral("shrCtx")));
    if (!shared)
        return false;
    const bool head = item.startsWith(kHead);
    if (!head && shared->value(QStringLiteral("gc")).toString() != kYes)
        return false;
    if (head && !isFromService(context.value(QStringLiteral("from")).toString())) {
        LOGW("Group chat event from %@, which is not the group chat service: shown as text",
             context.value(QStringLiteral("from")).toString());
        return false;
    }
    shared->insert(QStringLiteral("gc"), kYes);
    const auto manager = core::Askable::askFor(messaging::kGroupChatMgr);

    GroupChatMessageRef row;
    if (head) {
        row = core::as<GroupChatMessage>(core::Transform::transform(context, messaging::kGroupChatMsgInTransform));
        if (!row)
            return false;
        row->setChatId(simpleFieldValue(QStringLiteral("GID:"), item).value_or(QString()).toLongLong());
        row->setMessageId(simpleFieldValue(QStringLiteral("MID:"), item).value_or(QString()).toLongLong());
        row->setMemberLogin(prepareForVisualistaion(simpleFieldValue(QStringLiteral("MB:"), item).value_or(QString())));
        QString name;
        if (const GroupChatContactRef group = manager ? manager->findOwner(row->chatId()) : nullptr)
            name = group->getDisplayNameForLogin(row->memberLogin());
        if (name.isEmpty())
            name = core::Transform::transform(row->fromWho(), messaging::kMessageCenterFromToDispName).toString();
        row->setDisplayName(name);
        row->setFromWho(FromToTransformer::sipUrlOf(row->fromWho()));
        if (const std::optional<QString> code = simpleFieldValue(QStringLiteral("M:"), item)) {
            row->setType(kindOfCode(*code));
            createPayloadForMessage(*row);
        }
        row->setState(gcmsReceived);
        shared->insert(QStringLiteral("gc_gcm"), core::ref(row));
    } else {
        row = core::as<GroupChatMessage>(shared->value(QStringLiteral("gc_gcm")));
        if (!row)
            return false;
        if (item.startsWith(QLatin1String("~[ATT "))) {
            if (shared->value(QStringLiteral("gcAttParsed")).toString() != kYes)
                return false;
            row->setText(item);
            handOn(manager, row);
            AttachmentsIOInModule::downloadGroupPicture(row, *shared, context);
            return true;
        }
        row->setText(item);
    }
    if (!(row->type() == gcmtMessage && row->text().isEmpty()))
        handOn(manager, row);
    (void)layer;
    return true;
}

} // namespace messaging
