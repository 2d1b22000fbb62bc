/*
 * Ties the placeholder text of a message to its attachment record, and starts new attachment
 * messages. The lookups go through itemFor, which reads the record id from the text and asks the
 * AttachmentsMgr for the record; if there is none they answer with a neutral value such as
 * attOther, a null image or an invalid QVariant. sendAttachment goes the other way: the upload
 * starts first, because the placeholder encodes the transfer id it returns, then the message is
 * stored and mapped to that id, by which the upload's end finds it.
 */
#include "messaging/AttachmentHelper.h"

#include "accounts/Keys.h"
#include "core/Askable.h"
#include "core/FileHelper.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/FromToTransformer.h"
#include "messaging/GroupChatManager.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsLIDMapper.h"

namespace messaging {

namespace {

// Asked through the registry: the helpers hold no module, and tests put a fake manager here.
std::shared_ptr<AttachmentsMgr> manager() { return core::Askable::askFor(messaging::kAttachmentsMgrInstance); }

QVariant pathValue(const QString& path, bool asURL)
{
    // An empty path becomes an invalid QVariant, not an empty string, so callers can test
    // isValid().
    if (path.isEmpty())
        return {};
    return asURL ? QVariant(core::FileHelper::asFileURL(path)) : QVariant(path);
}

} // namespace

// Only the start is compared, including the space after ATT; whether a record exists is not
// checked.
bool AttachmentHelper::isThisAttachment(const QString& text) { return text.startsWith(QLatin1String("~[ATT ")); }

AttachmentItemRef AttachmentHelper::itemFor(const QString& text)
{
    const auto m = manager();
    return m ? m->requestAttachmentItemForPK(AttachmentUtils::primKeyFromDescr(text)) : nullptr;
}

int AttachmentHelper::attachmentType(const QString& text)
{
    const auto item = itemFor(text);
    return item ? item->type() : attOther;
}

bool AttachmentHelper::hasThumbnail(const QString& text)
{
    const auto item = itemFor(text);
    return item && AttachmentUtils::hasThumbnail(*item);
}

QImage AttachmentHelper::thumbnail(const QString& text)
{
    const auto item = itemFor(text);
    // A file that cannot be read as an image gives a null image too, just like a missing path.
    return item && !item->thumbnailPath().isEmpty() ? QImage(item->thumbnailPath()) : QImage();
}

QVariant AttachmentHelper::thumbPath(const QString& text, bool asURL)
{
    const auto item = itemFor(text);
    return item ? pathValue(item->thumbnailPath(), asURL) : QVariant();
}

QVariant AttachmentHelper::filePath(const QString& text, bool asURL)
{
    const auto item = itemFor(text);
    return item ? pathValue(item->filePath(), asURL) : QVariant();
}

void AttachmentHelper::describe(const QString& text, int* state, int* type, QDateTime* date, float* progress)
{
    // Any of the four pointers may be null. Without a record, state and type are 0, the same
    // numbers as attUploading and attPicture, the date is invalid and the progress 0.
    const auto item = itemFor(text);
    if (state)
        *state = item ? item->state() : 0;
    if (type)
        *type = item ? item->type() : 0;
    if (date)
        *date = item ? item->creationDate() : QDateTime();
    if (!progress)
        return;
    *progress = 0;
    if (!item)
        return;
    // 250 of 1000 bytes gives 0.25. A file size of 0 gives 0 instead of a division by zero, and
    // attThumbDownloading and attFailed keep the 0 set above.
    if (item->state() == attUploading || item->state() == attDownloading)
        *progress = item->fileSize() != 0 ? float(double(item->bytesTransfered()) / double(item->fileSize())) : 0.f;
    else if (item->state() == attDone)
        *progress = 1.f;
}

QString AttachmentHelper::generateFilePathInAttachmentStore(const QString& nameOrPath)
{
    return AttachmentUtils::requestFilePath(nameOrPath);
}

QVariantList AttachmentHelper::sendAttachment(const QUrl& file, const QString& party, const QVariant& given, int type,
                                              const std::shared_ptr<AttachmentDelegate>& delegate)
{
    // An empty account from the caller means the default account.
    const QVariant account
        = core::isEmptyValue(given) ? core::Askable::askForObject(accounts::kAccountsAccountsDef) : given;
    const auto m = manager();
    if (!m)
        return {qint64(attNoAccount)};
    const QString groupHead = QString(QChar(0x01)) + QChar(0x02) + QStringLiteral("gc:");
    const bool group = party.startsWith(groupHead);
    qint64 chatId = 0;
    QString recipient;
    std::shared_ptr<GroupChatManager> groups;
    if (group) {
        // The head is five characters long, so in a party of the head and "42@x" the @ is at 7 and
        // mid(5, 2) gives chat 42. Without an @ the rest of the text is taken, and text that is
        // not a number gives 0.
        const qsizetype at = party.indexOf(QLatin1Char('@'), groupHead.size());
        chatId = party.mid(groupHead.size(), at < 0 ? -1 : at - groupHead.size()).toLongLong();
        groups = core::Askable::require(messaging::kGroupChatMgr);
        // The recipient stays empty when no owner is found for the chat.
        if (const GroupChatContactRef owner = groups ? groups->findOwner(chatId) : nullptr)
            recipient = owner->stringWithLogins();
    } else {
        recipient = core::Transform::transform(party, messaging::kMessageCenterFromToUser).toString();
    }
    qint64 transfer = attUnsupported;
    // Another type, attOther included, returns before any upload starts or message is stored.
    switch (type) {
    case attSound: transfer = m->uploadSound(file, recipient, delegate, account); break;
    case attMovie: transfer = m->uploadMovie(file, recipient, delegate, account); break;
    case attPicture: transfer = m->uploadImage(file, recipient, delegate, account); break;
    default: return {qint64(attUnsupported)};
    }
    // A negative result is an error code and goes back alone, with no message stored; zero and
    // above is the transfer id.
    if (transfer < 0)
        return {transfer};
    const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr);
    if (group) {
        auto row = std::make_shared<GroupChatMessage>();
        row->setChatId(chatId);
        // The text holds only the transfer id for now; UploadAttachmentBinder sends the real
        // reference once the file is up.
        row->setText(AttachmentUtils::encodeAttachmentForPK(transfer));
        row->setType(gcmtMessage);
        row->setConfirmed(false);
        const GroupChatContactRef owner = groups ? groups->addGroupChatMessage(row) : nullptr;
        if (mapper)
            mapper->mapLID(transfer, row);
        return {core::ref(row), core::ref(owner), transfer};
    }
    auto sms = std::make_shared<SipSimpleSms>();
    sms->setText(AttachmentUtils::encodeAttachmentForPK(transfer));
    sms->setType(ssstOutcomingSMS);
    sms->setToWho(party);
    sms->setFromWho(core::Transform::transform(account, messaging::kMessageCenterFromToEncodeToAcc).toString());
    sms->setDialect(sssdQN);
    sms->setTemporaryObject(true);
    const auto store = core::Askable::askFor(messaging::kMessageCenterMgr);
    if (!store)
        core::ProgrammingError::raise(QStringLiteral("No SipSimpleMsgManager registered!"));
    const ContactRef owner = store->addSMS(sms);
    // Checked after addSMS: an SMS whose key is still negative is not mapped, and nothing here
    // then links the transfer to it.
    if (mapper && sms->primKey() >= 0)
        mapper->mapLID(transfer, sms);
    return {core::ref(sms), core::ref(owner), transfer};
}

} // namespace messaging
