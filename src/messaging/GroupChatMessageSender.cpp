/*
 * Sends the user's group operations to the web service and applies the replies to the groups. An
 * operation builds its parameters and, except for the info request, a row describing the event;
 * both travel in the request's user info and are taken out again when the reply arrives. Success
 * ends in runHandler, which updates the group and tells the listeners; failure ends in
 * handleError, which marks the row failed. Event rows join their group only with the reply,
 * whereas message rows are in place before the request starts. The manager is looked up anew for
 * each step, as replies arrive later.
 */
#include "messaging/GroupChatMessageSender.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "messaging/GroupChatManager.h"
#include "messaging/GroupChatMessageTransformer.h"
#include "messaging/Keys.h"
#include "messaging/LocalizedText.h"
#include "messaging/NamedTransformers.h"
#include "webapi/WebAPIProtocol.h"
#include "webapi/WebAPIRequest.h"
#include "webapi/WebApiHelper.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace messaging {

namespace {

// Shares one map with the request parameters, so it must differ from their names ("id", "gs",
// "gm", "dn", "mb"), or the row would overwrite a parameter.
const QString kRowKey = QStringLiteral("gcm");

std::shared_ptr<GroupChatManager> manager() { return core::Askable::askFor(messaging::kGroupChatMgr); }

QString text(const char* key) { return localizedText(QLatin1String(key)); }

QString text(const char* key, const QString& argument) { return core::format(text(key), argument); }

// An info request carries no row, so callers test the result for null.
GroupChatMessageRef rowOf(const webapi::WebAPIRequest& request)
{
    return core::as<GroupChatMessage>(request.userInfo().value(kRowKey));
}

QString compactJson(const QVariantMap& object)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact));
}

} // namespace

// The request code is the index, so the names must keep the order of the codes. A code outside the
// table gives a null string.
QString GroupChatMessageSender::methodName(qint32 code)
{
    static const char* const names[] = {"addGroup",   "setGroupSubject", "delGroup",  "getGroup",   "joinGroup",
                                        "leaveGroup", "addMember",       "delMember", "sendMessage"};
    return code >= 0 && code <= gcrSendMessage ? QLatin1String(names[code]) : QString();
}

QString GroupChatMessageSender::myDisplayName()
{
    const auto m = manager();
    const auto provider = m ? m->provider() : nullptr;
    return provider ? provider->getMyGroupChatDisplayName() : QString();
}

// Builds the row in memory only. It reaches its group when the reply is handled, so an operation
// still under way does not show there yet.
GroupChatMessageRef GroupChatMessageSender::makeRow(qint64 chatId, int type, const QString& rowText) const
{
    auto row = std::make_shared<GroupChatMessage>();
    row->setChatId(chatId);
    row->setType(type);
    row->setState(gcmsSending);
    row->setFromWho(GroupChatManager::myLogin());
    row->setText(rowText);
    return row;
}

// Closing group 42 gives the method "delGroup" and the parameters {"id":42}, each escaped on its
// own before they are joined. Without a manager or a web API client the request is dropped with a
// log line, and no reply callback follows.
void GroupChatMessageSender::startRequest(qint32 code, const QVariantMap& parameters, const GroupChatMessageRef& row)
{
    const auto m = manager();
    if (!m) {
        LOGE("No group chat manager: %@ not sent", methodName(code));
        return;
    }
    // Subjects and messages are the user's text: both form values go percent-encoded so that an
    // "&" or "=" in them stays inside their field.
    const QString body = QStringLiteral("gm=%1&pm=%2")
                             .arg(webapi::WebApiHelper::percentEscape(methodName(code)),
                                  webapi::WebApiHelper::percentEscape(compactJson(parameters)));
    // The parameters are kept beside the row so that runHandler can read "id" and "gs" back
    // without parsing the body. The row itself is added after the body is built and is not sent.
    QVariantMap userInfo = parameters;
    if (row)
        userInfo.insert(kRowKey, core::ref(row));
    const auto api = m->webApi();
    if (!api) {
        LOGW("No web API client yet: group chat request %@ not made", methodName(code));
        return;
    }
    auto request = std::make_shared<webapi::WebAPIRequest>(m->webApiUrlString() + QStringLiteral("/gch.ashx"), body,
                                                           code, userInfo);
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    if (const auto member = core::as<accounts::MemberProtocol>(account))
        request->setNotDefaultCredentialUser(member->username(), member->password());
    // The sender receives the callbacks itself, so it must be owned by a shared_ptr when a request
    // starts.
    api->startRequest(request, shared_from_this());
}

// Drops the provisional id, so a caller who has to match the groupChatCreated signal needs
// createGroupChat instead.
void GroupChatMessageSender::createGroupChatWithName(const QString& subject, bool withOwnerDisplayName,
                                                     const QVariantList& participants)
{
    createGroupChat(subject, withOwnerDisplayName, participants);
}

// Answers the provisional id at once, before the service has replied. The counter runs downwards
// and fetch_sub gives the value before the step, hence the extra subtraction: from -5, both the id
// and the counter become -6.
qint64 GroupChatMessageSender::createGroupChat(const QString& subject, bool withOwnerDisplayName,
                                               const QVariantList& participants)
{
    QVariantMap parameters{{QStringLiteral("gs"), subject.isNull() ? QString(QLatin1String("")) : subject},
                           {QStringLiteral("gm"), participants}};
    if (withOwnerDisplayName)
        parameters.insert(QStringLiteral("dn"), myDisplayName());
    // Each pending creation gets an id of its own, so that two failed ones stay two groups.
    const qint64 provisional = nextNo.fetch_sub(1) - 1;
    const QString rowText = subject.isEmpty() ? text("group_chat_new_group_has_been_created")
                                              : text("group_chat_new_group_%@_has_been_created", subject);
    // The row carries the provisional id as its chat id until the reply; runHandler reads it from
    // there as the token of the signal.
    startRequest(gcrAddGroup, parameters, makeRow(provisional, gcmtCreate, rowText));
    return provisional;
}

void GroupChatMessageSender::setGroupSubject(qint64 chatId, const QString& subject)
{
    // Null and empty differ here: null is a caller's mistake, while an empty subject is valid and
    // deletes the group's name.
    if (subject.isNull())
        core::ProgrammingError::raise(QStringLiteral("GroupChat name can't be nil!"));
    const QVariantMap parameters{
        {QStringLiteral("id"), chatId}, {QStringLiteral("dn"), myDisplayName()}, {QStringLiteral("gs"), subject}};
    const QString rowText = subject.isEmpty() ? text("group_chat_subject_has_been_deleted")
                                              : text("group_chat_subject_has_been_changed_to_%@", subject);
    startRequest(gcrSetGroupSubject, parameters, makeRow(chatId, gcmtEditGroup, rowText));
}

// The group is marked closed only once the service has confirmed, in runHandler.
void GroupChatMessageSender::closeGroupChat(qint64 chatId)
{
    startRequest(gcrDelGroup, {{QStringLiteral("id"), chatId}},
                 makeRow(chatId, gcmtClose, text("group_chat_group_has_been_closed")));
}

// Has no row because the answer is no event in the conversation; storeInfo keeps it in the group's
// single info row.
void GroupChatMessageSender::getGroupChatInfo(qint64 chatId)
{
    startRequest(gcrGetGroup, {{QStringLiteral("id"), chatId}}, nullptr);
}

void GroupChatMessageSender::joinGroupChat(qint64 chatId)
{
    // Joining uses the same row type as creating a group; only the text tells the two apart.
    startRequest(gcrJoinGroup, {{QStringLiteral("id"), chatId}, {QStringLiteral("dn"), myDisplayName()}},
                 makeRow(chatId, gcmtCreate, text("group_chat_you_have_joined")));
}

void GroupChatMessageSender::leaveGroupChat(qint64 chatId)
{
    // Leaving shares the row type of closing, and runHandler sets the group to closed in both
    // cases.
    startRequest(gcrLeaveGroup, {{QStringLiteral("id"), chatId}, {QStringLiteral("dn"), myDisplayName()}},
                 makeRow(chatId, gcmtClose, text("group_chat_you_have_left")));
}

// The count alone picks the wording: two members give the plural text, one gives the singular. The
// group's own data is refreshed later, by the info request that follows a successful reply.
void GroupChatMessageSender::addMembers(const QVariantList& members, qint64 chatId)
{
    const QString rowText = members.size() > 1 ? text("group_chat_new_members_have_been_added")
                                               : text("group_chat_new_member_has_been_added");
    startRequest(
        gcrAddMember,
        {{QStringLiteral("id"), chatId}, {QStringLiteral("dn"), myDisplayName()}, {QStringLiteral("gm"), members}},
        makeRow(chatId, gcmtAddMember, rowText));
}

// Here "gm" is a list of plain logins.
void GroupChatMessageSender::delMembers(const QStringList& logins, qint64 chatId)
{
    const QString rowText
        = logins.size() > 1 ? text("group_chat_members_have_been_deleted") : text("group_chat_member_has_been_deleted");
    startRequest(
        gcrDelMember,
        {{QStringLiteral("dn"), myDisplayName()}, {QStringLiteral("id"), chatId}, {QStringLiteral("gm"), logins}},
        makeRow(chatId, gcmtDeleteMember, rowText));
}

// Overwrites whatever type, state and sender the caller left in the row. The chat id and the text
// are not touched, so the caller must have set them.
void GroupChatMessageSender::prepareMessageRow(const GroupChatMessageRef& row) const
{
    row->setType(gcmtMessage);
    row->setState(gcmsSending);
    row->setFromWho(GroupChatManager::myLogin());
    row->setConfirmed(false);
}

// The body that is sent can differ from the row's text, which stays as the user's own view of the
// message. The flag stored tells that the row is already in its group.
void GroupChatMessageSender::sendRow(const GroupChatMessageRef& row, const QString& body, bool stored)
{
    if (!row)
        return;
    prepareMessageRow(row);
    const auto m = manager();
    if (!m)
        return;
    // An attachment's row is in its group already, since its upload began.
    if (stored)
        core::AutoSerializer::storeOrUpdateData(row.get());
    else
        m->addGroupChatMessage(row);
    // The row has to be in place before this point, because the reply handler for a message only
    // updates it and does not add it to a group.
    startRequest(
        gcrSendMessage,
        {{QStringLiteral("id"), row->chatId()}, {QStringLiteral("dn"), myDisplayName()}, {QStringLiteral("mb"), body}},
        row);
    // Listeners already know an attachment's row, so they get an update for it rather than a
    // second new message.
    if (stored)
        m->notifyAllListenersAboutGroupChatMessageUpdate(row);
    else
        m->notifyAllListenersAboutNewGroupChatMessage(row);
}

void GroupChatMessageSender::sendGroupChatMessage(const GroupChatMessageRef& row)
{
    if (row)
        sendRow(row, row->text(), false);
}

void GroupChatMessageSender::sendGroupChatMessageWithLocalization(const GroupChatMessageRef& row)
{
    if (!row)
        return;
    QVariantMap unused;
    // Only the body that is sent is transformed; the row keeps the original text. The map is there
    // because processOut takes one, and its contents are ignored.
    sendRow(row, ShareLocationBase64Escaper().processOut(row->text(), unused).toString(), false);
}

// The attachment string is sent as the message body, while the row's own text stays unchanged.
void GroupChatMessageSender::sendGroupChatMessage(const GroupChatMessageRef& row, const QString& attachment)
{
    sendRow(row, attachment, true);
}

// An answer that is not a JSON object counts as a failure, even though the request itself went
// through.
void GroupChatMessageSender::onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                    const QString& reply)
{
    LOGI("WEBAPI RESULT %@", reply);
    QString error;
    const std::optional<QVariantMap> result = resultOf(reply, &error);
    if (!result) {
        handleError(request, error);
        return;
    }
    const QVariantMap& object = *result;
    if (const GroupChatMessageRef row = rowOf(*request)) {
        // The row is brought up to date before runHandler runs, since that stores or announces it
        // and listeners should find the final state.
        row->setConfirmed(true);
        row->setState(gcmsSent);
        // A reply without "mid" gives 0, the same value as a row that has no message id yet.
        row->setMessageId(object.value(QStringLiteral("mid")).toLongLong());
        row->setFromWho(GroupChatManager::myLogin());
    }
    runHandler(request, &object);
}

// Gives the reply as a map, or nothing with a reason in error. Broken JSON yields the parser's
// message, while "[1]" parses well but is no object and yields the fixed text.
std::optional<QVariantMap> GroupChatMessageSender::resultOf(const QString& reply, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &parseError);
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("reply is not a JSON object");
        return std::nullopt;
    }
    return document.object().toVariantMap();
}

// No object is parsed from such a reply, so the handler gets null and relies on the request's own
// parameters.
void GroupChatMessageSender::onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                const QString& reply)
{
    LOGI("WEBAPI RESULT OK %@", reply);
    runHandler(request, nullptr);
}

void GroupChatMessageSender::onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                   const QString& reply)
{
    LOGI("WEBAPI RESULT ERROR %@", reply);
    handleError(request, reply);
}

// Errors from the service and failed communication take the same path; they differ in the text
// that is recorded.
void GroupChatMessageSender::onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                         const webapi::WebAPIError& error)
{
    LOGI("WEBAPI RESULT COMM ERROR %@", error.description);
    handleError(request, error.description);
}

// Applies a successful reply, chosen by the request's code. The chat id comes from the parameters
// that were sent; a creation has none there and takes its id from the reply.
void GroupChatMessageSender::runHandler(const std::shared_ptr<webapi::WebAPIRequest>& request, const QVariantMap* reply)
{
    const auto m = manager();
    if (!m)
        return;
    const GroupChatMessageRef row = rowOf(*request);
    const QVariantMap parameters = request->userInfo();
    const qint64 chatId = parameters.value(QStringLiteral("id")).toLongLong();
    // Puts the event's row into its group and answers that group, or null when the request had no
    // row. Called once per case, since each call adds the row.
    const auto added = [&]() { return row ? m->addGroupChatMessage(row) : nullptr; };
    switch (request->code()) {
    case gcrAddGroup: {
        if (!row)
            return;
        // Must be read before the next line replaces it. With a row made under -6 and a reply with
        // id 42, the row moves to 42 and the signal carries (-6, 42).
        const qint64 token = row->chatId();
        row->setChatId(reply ? reply->value(QStringLiteral("id")).toLongLong() : 0);
        // Comes after the new chat id is set, because the row is placed in the group that its chat
        // id names.
        const GroupChatContactRef group = added();
        group->setState(gcsActive);
        group->setChatId(row->chatId());
        group->setOwnerLogin(GroupChatManager::myLogin());
        group->loadGroupChatInfo();
        emit m->groupChatCreated(token, row->chatId());
        m->notifyAllListenersAboutNewGroupChatContact(group);
        m->notifyAllListenersAboutNewGroupChatMessage(row);
        break;
    }
    case gcrSetGroupSubject:
    case gcrDelGroup:
    case gcrJoinGroup:
    case gcrLeaveGroup: {
        const GroupChatContactRef group = added();
        if (!group)
            return;
        // The new name is taken from the request rather than the reply, so a plain OK is enough to
        // apply it.
        if (request->code() == gcrSetGroupSubject)
            group->setChatName(parameters.value(QStringLiteral("gs")).toString());
        else
            group->setState(request->code() == gcrJoinGroup ? gcsActive : gcsClosed);
        m->notifyAllListenersAboutGroupChatContactUpdate(group);
        m->notifyAllListenersAboutNewGroupChatMessage(row);
        // The join reply is not used for the group's details, so they are requested separately and
        // arrive through storeInfo.
        if (request->code() == gcrJoinGroup)
            m->getGroupChatInfo(group->chatId());
        break;
    }
    // Without an object in the reply an empty map is stored, which becomes the text "{}".
    case gcrGetGroup: storeInfo(chatId, reply ? *reply : QVariantMap()); break;
    case gcrAddMember:
    case gcrDelMember: {
        const GroupChatContactRef group = added();
        if (!group)
            return;
        m->notifyAllListenersAboutNewGroupChatMessage(row);
        // The row only records that members changed; the current details come with this second
        // request.
        m->getGroupChatInfo(group->chatId());
        break;
    }
    case gcrSendMessage:
        if (!row)
            return;
        // sendRow has already put the message in its group, so just its new state is saved and
        // announced.
        core::AutoSerializer::storeOrUpdateData(row.get());
        m->notifyAllListenersAboutGroupChatMessageUpdate(row);
        break;
    default: LOGE("WEBAPI reply for an unknown group chat request %d", request->code()); break;
    }
}

// Keeps one info row per group: an existing one is loaded and overwritten, so repeated requests do
// not pile up rows.
void GroupChatMessageSender::storeInfo(qint64 chatId, const QVariantMap& reply)
{
    auto info = core::AutoSerializer::loadSingleData<GroupChatMessage>(
        {{QStringLiteral("type"), int(gcmtInfo)}, {QStringLiteral("chatId"), chatId}});
    // On the first info for a group, a row is made from the chat id alone and its other fields are
    // filled in below.
    if (!info)
        info = core::as<GroupChatMessage>(core::Transform::transform(QVariantMap{{QStringLiteral("id"), chatId}},
                                                                     messaging::kGroupChatMsgOutTransform));
    if (!info)
        return;
    info->setText(compactJson(reply));
    info->setType(gcmtInfo);
    // Converted to the seconds that rows use: 1500 milliseconds become 1.5.
    info->setTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    // A failed store is only logged; the group in memory still gets the new info below.
    if (!core::AutoSerializer::storeOrUpdateData(info.get()))
        LOGE("Group chat info of %ld could not be stored", chatId);
    const auto m = manager();
    // The group may have been removed while the request was under way; then nothing but the stored
    // row changes.
    if (const GroupChatContactRef group = m ? m->findOwner(chatId) : nullptr) {
        group->setGroupChatInfo(info->text());
        m->notifyAllListenersAboutGroupChatContactUpdate(group);
    }
}

// Marks the row failed and records the error on its group. A failed event such as a rename is
// announced to listeners but not added to the group, as its row was never stored.
void GroupChatMessageSender::handleError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& error)
{
    const auto m = manager();
    const GroupChatMessageRef row = rowOf(*request);
    GroupChatContactRef group;
    if (row) {
        row->setState(gcmsFailed);
        // The row still has its provisional chat id here, so the failed creation gets a group
        // entry under that id.
        if (m && request->code() == gcrAddGroup) {
            // The failed group stays, as "not created", so that the user sees what became of it.
            group = m->addGroupChatMessage(row);
            group->setState(gcsNotCreated);
            m->notifyAllListenersAboutGroupChatContactUpdate(group);
        } else if (row->primKey() >= 0) {
            // A stored row shows the failure after a restart too.
            core::AutoSerializer::storeOrUpdateData(row.get());
        }
    }
    if (m) {
        m->notifyAllListenersAboutNewGroupChatMessage(row);
        // Only a failed creation has its group at hand already; for other rows it is looked up by
        // chat id, and may be gone.
        if (!group && row)
            group = m->findOwner(row->chatId());
        if (group)
            group->setDebugError(error);
    }
    LOGE("WEBAPI CODE %ld ERROR:%@ JSON:%@", qint64(request->code()), error, QString());
}

} // namespace messaging
