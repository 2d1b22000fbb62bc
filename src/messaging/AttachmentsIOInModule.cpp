/*
 * Turns incoming texts that describe an attachment into stored records and starts the fetches that
 * need no user action. One module takes bracketed operator references, the other XML file
 * descriptions; both fill an AttachmentItem, store it, replace the message text with the item's
 * encoded form and pass the message to the layer's sink before any download. Group messages take a
 * detour: the item, manager and mapper go into the shared context dictionary, from which
 * downloadGroupPicture later takes them. The second module borrows the first one's account lookup
 * and download start, so both treat accounts and transfer ids alike.
 */
#include "messaging/AttachmentsIOInModule.h"

#include "accounts/Keys.h"
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "core/SafeXml.h"
#include "core/Transform.h"
#include "messaging/AttachmentItem.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentWorkers.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/GroupChatContact.h"
#include "messaging/InBandIds.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleSms.h"
#include "messaging/SmsLIDMapper.h"

#include <QRegularExpression>

namespace messaging {

namespace {

const QString kYes = QStringLiteral("YES");

// Null when no hub answers; the download is then requested without a delegate.
std::shared_ptr<AttachmentDelegate> observerFor(const QString& fromWho)
{
    const auto hub = core::Askable::askFor(messaging::kMessageCenterVisualizationHub);
    return hub ? hub->changesListenerFor(fromWho, QStringLiteral("AttachmentItem")) : nullptr;
}

// False means there is no stored record; both processIn methods then stop before touching the
// message text, yet still return true.
bool store(AttachmentItem& item)
{
    if (core::AutoSerializer::storeData(&item))
        return true;
    LOGE("Attachment record could not be stored: %@", item.description());
    return false;
}

} // namespace

// Both objects are held weakly, so the module does not prolong their life. processIn locks them
// for each message: without a manager nothing is fetched, without a mapper the transfer runs
// unmapped.
AttachmentsIOInModule::AttachmentsIOInModule(std::weak_ptr<AttachmentsMgr> manager, std::weak_ptr<SmsLIDMapper> mapper)
    : attMgr(std::move(manager))
    , lidMapper(std::move(mapper))
{
}

// Goes in two steps from the context's "pj_accId" to an account uid and from there to the account.
QVariant AttachmentsIOInModule::receivingAccount(const QVariantMap& context)
{
    const QVariant uid
        = core::Transform::transform(context.value(QStringLiteral("pj_accId")), accounts::kSipCorePjindexUid);
    const QVariant account = core::Transform::transform(uid, accounts::kMemberMgrUid2member);
    // The manager downloads with the default account then; the checks use the same one.
    return core::isEmptyValue(account) ? core::Askable::askForObject(accounts::kAccountsAccountsDef) : account;
}

void AttachmentsIOInModule::decomposite(const QString& reference, AttachmentItem& item)
{
    // Drops the six characters of "~[ATT " and the closing character, hence size minus 7.
    const QString inner = reference.mid(6, reference.size() - 7);
    for (const QString& piece : inner.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const qsizetype at = piece.indexOf(QLatin1String(":'"));
        if (at < 0 || at >= piece.size() - 1)
            continue;
        // For RID:'1234' the separator is at 3 and the size is 10, so the key is "RID" and the
        // value is the 4 characters from position 5, without the closing quote.
        item.setExtra(piece.left(at), piece.mid(at + 2, piece.size() - at - 3));
    }
    // A missing or non-numeric type becomes 0, as toInt returns 0 on failure.
    item.setType(item.extra(QStringLiteral("type")).toInt());
}

void AttachmentsIOInModule::startDownload(AttachmentsMgr& manager, SmsLIDMapper* mapper, const QString& text,
                                          const QString& fromWho, const QVariantMap& context, const QVariant& message)
{
    const qint64 transfer = manager.download(text, observerFor(fromWho), receivingAccount(context));
    if (transfer < 0)
        LOGW("Attachment of %@ not fetched: %ld", text, transfer);
    // A negative result is an error code, not a transfer id, so it must not reach the mapper.
    if (transfer < 0 || !mapper)
        return;
    // A message or row with a negative primary key is not mapped.
    if (const auto sms = core::as<SipSimpleSms>(message); sms && sms->primKey() >= 0)
        mapper->mapLID(transfer, sms);
    else if (const auto row = core::as<GroupChatMessage>(message); row && row->primKey() >= 0)
        mapper->mapLID(transfer, row);
}

// Second half of the group path: processIn leaves the "gcAtt" entries in the shared dictionary,
// and this needs the finished row, whose text and chat id drive the download.
void AttachmentsIOInModule::downloadGroupPicture(const GroupChatMessageRef& row, const QVariantMap& shared,
                                                 const QVariantMap& context)
{
    const auto manager = core::as<AttachmentsMgr>(shared.value(QStringLiteral("gcAttMgr")));
    const auto item = core::as<AttachmentItem>(shared.value(QStringLiteral("gcAttItem")));
    if (!manager || !item || item->type() != attPicture)
        return;
    // The open group screen is found by the group's party, not by the member who sent the file.
    startDownload(*manager, core::as<SmsLIDMapper>(shared.value(QStringLiteral("gcAttLid"))).get(), row->text(),
                  GroupChatContact::partyForChatId(row->chatId()), context, core::ref(row));
}

bool AttachmentsIOInModule::processIn(const QString& text, QVariantMap& context, core::IOLayer& layer)
{
    if (!text.startsWith(QLatin1String("~[ATT ")))
        return false;
    // A missing or unreadable RID counts as 0, so it is dropped here like any number below 1000:
    // true is returned with nothing stored or shown.
    if (AttachmentUtils::simpleFieldValue(QStringLiteral("RID:"), text).value_or(QString()).toLongLong() < 1000)
        return true;
    const auto manager = attMgr.lock();
    const auto mapper = lidMapper.lock();
    auto item = std::make_shared<AttachmentItem>();
    item->setState(attDone);
    decomposite(text, *item);
    if (!store(*item))
        return true;
    const core::SharedDict shared = core::sharedDictOf(context.value(QStringLiteral("shrCtx")));
    if (shared && shared->value(QStringLiteral("gc")).toString() == kYes) {
        // The entries must be in place before processInMessage runs, since the group handling may
        // read them during that call.
        shared->insert(QStringLiteral("gcAttParsed"), kYes);
        shared->insert(QStringLiteral("gcAttItem"), core::ref(item));
        shared->insert(QStringLiteral("gcAttLid"), core::ref(mapper));
        shared->insert(QStringLiteral("gcAttMgr"), core::ref(manager));
        layer.processInMessage(AttachmentUtils::encodeAttachmentItem(*item), context);
        return true;
    }
    const auto sms
        = core::as<SipSimpleSms>(core::Transform::transform(context, messaging::kMessageCenterMsgInTransform));
    if (!sms)
        return true;
    // The download below is given this new text, not the received reference, so the replacement
    // has to come first.
    sms->setText(AttachmentUtils::encodeAttachmentItem(*item));
    if (const auto sink = layer.inSink())
        sink->ioAddMessage(core::ref(sms));
    // The operator reference is fetched from the account's own download URL, never from a
    // place the sender names.
    if (item->type() == attPicture && manager)
        startDownload(*manager, mapper.get(), sms->text(), sms->fromWho(), context, core::ref(sms));
    return true;
}

RcsHttpFileShareIOInModule::RcsHttpFileShareIOInModule(std::weak_ptr<AttachmentsMgr> manager,
                                                       std::weak_ptr<SmsLIDMapper> mapper)
    : attMgr(std::move(manager))
    , lidMapper(std::move(mapper))
{
}

// Well-formed XML is not enough: the text is decomposed into a throwaway item and must yield a
// file URL. processIn decomposes it again into the item it keeps.
bool RcsHttpFileShareIOInModule::checkIfThisIsValidAttXML(const QString& text)
{
    QString error;
    const std::optional<core::XmlElement> root = core::SafeXml::parse(text.toUtf8(), &error);
    if (!root) {
        LOGE("checkIfThisIsValidAttXML fail with error: %@", error);
        return false;
    }
    AttachmentItem probe;
    AttachmentUtils::rcs_XMLDecompose(text, probe);
    return !probe.extra(QStringLiteral("rcsFileURL")).isEmpty();
}

// Compares host and scheme with the account's upload URL, ignoring case. An http address does not
// match an https upload URL on the same host, and an account without a usable upload URL matches
// nothing.
bool RcsHttpFileShareIOInModule::isOwnServer(const QString& url, const QVariant& account)
{
    const QUrl target(url);
    const QUrl own(HttpAttachmentWorker::setting(account, QStringLiteral("attachment.apiUploadURL")));
    return target.isValid() && own.isValid() && !own.host().isEmpty()
        && target.host().compare(own.host(), Qt::CaseInsensitive) == 0
        && target.scheme().compare(own.scheme(), Qt::CaseInsensitive) == 0;
}

bool RcsHttpFileShareIOInModule::processIn(const QString& text, QVariantMap& context, core::IOLayer& layer)
{
    // The cheap prefix test comes first, so ordinary texts are not parsed as XML. A text that
    // fails either test returns false and is left unchanged.
    if (!(text.startsWith(QLatin1String("<?xml")) || text.startsWith(QLatin1String("<file>")))
        || !checkIfThisIsValidAttXML(text))
        return false;
    const auto sms
        = core::as<SipSimpleSms>(core::Transform::transform(context, messaging::kMessageCenterMsgInTransform));
    if (!sms)
        return false;
    auto item = std::make_shared<AttachmentItem>();
    AttachmentUtils::rcs_XMLDecompose(text, *item);
    if (!store(*item))
        return true;
    sms->setText(AttachmentUtils::encodeAttachmentItem(*item));
    if (const auto sink = layer.inSink())
        sink->ioAddMessage(core::ref(sms));
    const QString thumbUrl = item->extra(QStringLiteral("rcsThumbURL"));
    // Without a preview nothing is fetched here; the message has already gone to the sink.
    if (thumbUrl.isEmpty())
        return true;
    const QVariant account = AttachmentsIOInModule::receivingAccount(context);
    // A URL elsewhere would tell its host who reads the message and when: the user fetches it.
    if (!isOwnServer(thumbUrl, account)) {
        LOGI("Preview of attachment %ld is not on the account's file server: not fetched automatically",
             item->primKey());
        return true;
    }
    // The locked mapper is a temporary that lives until the call ends, so the raw pointer stays
    // valid throughout it; startDownload must not keep it.
    if (const auto manager = attMgr.lock())
        AttachmentsIOInModule::startDownload(*manager, lidMapper.lock().get(), sms->text(), sms->fromWho(), context,
                                             core::ref(sms));
    return true;
}

} // namespace messaging
