/*
 * Keeps one account's stored voice messages as two parallel lists, records and statuses, both
 * under listLock and mirrored in a .dat and an .info file. Incoming lists pass from the message
 * layer through processIn and parseVoicemails to saveNewVoicemails, which merges them, writes the
 * files and has the manager tell the observers. User actions come with an index, which is turned
 * into a message id under the lock before a command or call goes out. The source must be owned by
 * a shared_ptr when attach is called, and it has no manager until one is set after construction.
 */
#include "voicemail/VoicemailSrcExpanded.h"

#include "accounts/Member.h"
#include "core/FileHelper.h"
#include "core/IOLayerImpl.h"
#include "core/Log.h"
#include "core/SafeXml.h"
#include "platform/PropertyList.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipUtils.h"
#include "voicemail/VoicemailManager.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace voicemail {

namespace {

// Record keys and the elements they come from; the client id is kept under its old spelling.
const QList<std::pair<QString, QString>>& recordFields()
{
    // parseVoicemails asks for each of these elements, so a row added here makes it leave out
    // messages that lack the new element.
    static const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("message_type"), QStringLiteral("message_type")},
        {QStringLiteral("id_clinet"), QStringLiteral("id_client")},
        {QStringLiteral("client_type"), QStringLiteral("client_type")},
        {QStringLiteral("id"), QStringLiteral("id")},
        {QStringLiteral("caller_ani"), QStringLiteral("caller_ani")},
        {QStringLiteral("display_name"), QStringLiteral("display_name")},
        {QStringLiteral("message_start"), QStringLiteral("message_start")},
        {QStringLiteral("duration"), QStringLiteral("duration")},
    };
    return fields;
}

const QString kIdKey = QStringLiteral("id");
constexpr int kMaxCommandBytes = 255;
// The fixed part of the mark command is 87 bytes, so an id of 160 and a one-digit type make 248,
// within the 255 allowed.
constexpr int kMaxIdBytes = 160;

// The layer holds its in-modules for good; this one lets a source that is gone go.
class InModule : public core::IOInModule {
public:
    explicit InModule(std::weak_ptr<VoicemailSrcExpanded> source)
        : source(std::move(source))
    {
    }
    // Returns false once the source is gone, the same answer as for an item that is not its own.
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer&) override
    {
        const auto target = source.lock();
        return target && target->processIn(item, context);
    }
    qint64 priority() const override { return VoicemailSrcExpanded::kPriority; }

private:
    std::weak_ptr<VoicemailSrcExpanded> source;
};

QString textOf(const QVariant& value) { return value.toString(); }

} // namespace

VoicemailSrcExpanded::VoicemailSrcExpanded(VoicemailEnvironment environment, qint64 uid)
    : env(std::move(environment))
{
    // The uid must be set first, because accountChanged finds the account through it.
    setAccountID(uid);
    accountChanged();
}

void VoicemailSrcExpanded::accountChanged()
{
    const auto account = env.member(accountID());
    const QString base = account ? QStringLiteral("%1@%2").arg(account->username(), account->domain()) : QString();
    {
        std::lock_guard guard(listLock);
        // An unchanged name keeps the lists in memory. An empty name goes on to the reload, which
        // then clears them.
        if (base == fileBase && !base.isEmpty())
            return;
        fileBase = base;
    }
    // Called after the guard has ended, since loading takes listLock itself.
    loadVoicemails();
}

void VoicemailSrcExpanded::attach()
{
    // weak_from_this gives a usable pointer only when a shared_ptr already owns the source, hence
    // a step apart from the constructor.
    if (const auto layer = env.messageLayer ? env.messageLayer() : nullptr)
        layer->addInModule(std::make_shared<InModule>(weak_from_this()));
    else
        LOGW("No message layer: the voicemail list of account uid=%d cannot arrive", accountID());
}

QString VoicemailSrcExpanded::getFilePathForCurrentUser() const
{
    std::lock_guard guard(listLock);
    return fileBase;
}

// The base is an argument so that code already holding listLock can pass fileBase directly,
// without the locking getter. An empty result stands for no file.
QString VoicemailSrcExpanded::pathOf(const QString& base, const QString& extension) const
{
    return base.isEmpty() ? QString() : core::FileHelper::pathInside(env.folder, base + extension);
}

QString VoicemailSrcExpanded::messageFile() const
{
    return pathOf(getFilePathForCurrentUser(), QStringLiteral(".dat"));
}

QString VoicemailSrcExpanded::statusFile() const
{
    return pathOf(getFilePathForCurrentUser(), QStringLiteral(".info"));
}

void VoicemailSrcExpanded::loadVoicemails()
{
    // Both paths are fetched before the guard below, because their getters take listLock too.
    const QString messages = messageFile();
    const QString statuses = statusFile();
    bool told = false;
    {
        std::lock_guard guard(listLock);
        dicts.clear();
        info.clear();
        if (!messages.isEmpty() && QFileInfo::exists(messages)) {
            QString error;
            const QVariant list = platform::PropertyList::read(messages, &error);
            if (list.typeId() != QMetaType::QVariantList)
                LOGE("Voicemail list %@ not readable: %@", messages, error);
            for (const QVariant& entry : list.toList())
                if (entry.typeId() == QMetaType::QVariantMap)
                    dicts.append(entry.toMap());
            told = true;
        } else {
            LOGI("No voicemails found at path: %@", messages);
        }
        if (!statuses.isEmpty() && QFileInfo::exists(statuses)) {
            for (const QVariant& entry : platform::PropertyList::read(statuses).toList())
                info.append(entry.toInt());
        } else {
            LOGI("No voicemails found at path: %@", statuses);
        }
        // A status list that lost step with the messages reads as new for the missing ones.
        if (info.size() != dicts.size()) {
            if (!info.isEmpty())
                LOGW("Voicemail status list of %@ has %d entries for %d messages", messages, int(info.size()),
                     int(dicts.size()));
            info.resize(dicts.size(), 1);
        }
    }
    // Reported after the lock is released, and only when a message file was there.
    if (told)
        reloadVoicemailMessages();
}

// Without a manager, as during construction, nobody is told.
void VoicemailSrcExpanded::reloadVoicemailMessages()
{
    if (const auto manager = voicemailManager())
        manager->notifyAllObserversAboutNewVoicemail();
}

// Takes an item only if it carries a message list, belongs to this account and comes from the
// account's server. The checks run in that order, so the warning about a foreign server appears
// only for this account's items.
bool VoicemailSrcExpanded::processIn(const QString& item, QVariantMap& context)
{
    // An early look without the lock; saveNewVoicemails looks again under it, as the source may
    // stand down while the list is being parsed.
    if (stoodDown)
        return false;
    const QMap<QString, QString> pairs = sip::SipUtils::ParseMessage(item);
    if (pairs.isEmpty())
        return false;
    // An item without a "Message" entry passes; one that has the entry must say "Command".
    if (pairs.contains(QStringLiteral("Message")) && pairs.value(QStringLiteral("Message")) != QLatin1String("Command"))
        return false;
    if (!pairs.contains(kVoiceMailMessagesKey))
        return false;
    bool ok = false;
    // ok guards against a missing or non-numeric "pj_accId", which would otherwise read as stack
    // index 0.
    const int index = context.value(QStringLiteral("pj_accId")).toInt(&ok);
    const std::optional<qint64> uid = ok && env.uidOfStackIndex ? env.uidOfStackIndex(index) : std::nullopt;
    if (!uid || *uid != accountID())
        return false; // another account's source takes it
    // With no check available the list is refused, not accepted.
    if (!env.fromAccountServer || !env.fromAccountServer(context)) {
        LOGW("Voicemail list from %@ for account uid=%d ignored: not the account's server",
             context.value(QStringLiteral("from")), accountID());
        return false;
    }
    saveNewVoicemails(parseVoicemails(pairs.value(kVoiceMailMessagesKey)));
    return true;
}

// Text that does not parse or has another root element gives an empty list, the same as a document
// without messages.
QList<QVariantMap> VoicemailSrcExpanded::parseVoicemails(const QString& xml)
{
    QList<QVariantMap> records;
    QString error;
    const std::optional<core::XmlElement> root = core::SafeXml::parse(xml.toUtf8(), &error);
    if (!root) {
        LOGE("Voicemail list is no XML document: %@", error);
        return records;
    }
    if (root->name != QLatin1String("voicemail_messages")) {
        LOGE("Voicemail list with the root element %@ ignored", root->name);
        return records;
    }
    for (const core::XmlElement& message : root->children) {
        if (message.name != QLatin1String("voicemail_message"))
            continue;
        QVariantMap record;
        // The loop stops at the first missing element, which leaves the record short. A message
        // lacking "id", the fourth field, ends with 3 of 8 entries and is left out. An element
        // that is present but empty still counts.
        for (const auto& [key, element] : recordFields()) {
            const core::XmlElement* field = message.child(element);
            if (!field)
                break;
            record.insert(key, field->text);
        }
        if (record.size() != recordFields().size()) {
            LOGW("Voicemail message without all its elements left out: %@", record.value(kIdKey));
            continue;
        }
        records.append(record);
    }
    return records;
}

// Merges by message id. With A and B stored, a list of a changed B and a new C replaces B in
// place, keeps its status and appends C with status 1. Stored messages that the incoming list
// lacks stay.
void VoicemailSrcExpanded::saveNewVoicemails(const QList<QVariantMap>& records)
{
    {
        std::lock_guard guard(listLock);
        if (stoodDown)
            return;
        for (const QVariantMap& record : records) {
            const QString id = textOf(record.value(kIdKey));
            qsizetype known = -1;
            for (qsizetype i = 0; i < dicts.size() && known < 0; ++i)
                if (textOf(dicts.at(i).value(kIdKey)) == id)
                    known = i;
            if (known < 0) {
                dicts.append(record);
                // Each appended record needs its status at the same position, or the two lists
                // fall out of step.
                info.append(1);
            } else if (dicts.at(known) != record) {
                // A changed message keeps its place and whether the user heard it.
                dicts[known] = record;
            }
        }
        // Written while the lock is held, so both files show the same state of the lists.
        writeFiles(true, true);
    }
    reloadVoicemailMessages();
}

// The caller must hold listLock: the lists and fileBase are read here without taking it. A failed
// write is only logged, and the lists in memory keep their new state.
void VoicemailSrcExpanded::writeFiles(bool messages, bool statuses)
{
    if (stoodDown)
        return;
    core::FileHelper::createDirIfNeeded(env.folder);
    if (messages) {
        const QString path = pathOf(fileBase, QStringLiteral(".dat"));
        QVariantList list;
        for (const QVariantMap& record : std::as_const(dicts))
            list.append(record);
        QString error;
        if (path.isEmpty() || !platform::PropertyList::write(path, list, &error))
            LOGE("Voicemail list of account uid=%d not written to %@: %@", accountID(), path, error);
    }
    if (statuses) {
        const QString path = pathOf(fileBase, QStringLiteral(".info"));
        QVariantList list;
        for (int status : std::as_const(info))
            list.append(status);
        QString error;
        if (path.isEmpty() || !platform::PropertyList::write(path, list, &error))
            LOGE("Voicemail statuses of account uid=%d not written to %@: %@", accountID(), path, error);
    }
}

QList<QVariantMap> VoicemailSrcExpanded::voicemailDicts() const
{
    std::lock_guard guard(listLock);
    return dicts;
}

QList<int> VoicemailSrcExpanded::voicemailInfo() const
{
    std::lock_guard guard(listLock);
    return info;
}

// The id is put unescaped into the command's markup and into the dialled address, so characters
// such as "<" and "@" are ruled out. An empty id fails as well.
bool VoicemailSrcExpanded::isTokenId(const QString& id)
{
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    return id.size() <= kMaxIdBytes && token.match(id).hasMatch();
}

// Id 42 with type 2 ends in <id>42</id><message_type>2</message_type>. One arg call fills both
// places, so a "%2" within the id would stay plain text.
QString VoicemailSrcExpanded::commandText(const QString& id, const QString& type)
{
    return QStringLiteral("RIZIDEZ_COMMAND :") + QStringLiteral(" Set VoiceMail message type : ")
        + QStringLiteral("<id>%1</id><message_type>%2</message_type>\r\n").arg(id, type);
}

// The id goes before the "@" so that the domain stays intact: 500@pbx with id 42 becomes
// 500msg42@pbx, and plain 500 becomes 500msg42.
QString VoicemailSrcExpanded::playbackAddress(const QString& voicemailNumber, const QString& id)
{
    const qsizetype at = voicemailNumber.indexOf(QLatin1Char('@'));
    if (at < 0)
        return voicemailNumber + QStringLiteral("msg") + id;
    return voicemailNumber.left(at) + QStringLiteral("msg") + id + voicemailNumber.mid(at);
}

bool VoicemailSrcExpanded::sendMessageToMoveVoicemail(const QString& id, const QString& type)
{
    const QString text = commandText(id, type);
    // The length is measured on the finished UTF-8 text, so a long type counts too.
    if (!isTokenId(id) || text.toUtf8().size() > kMaxCommandBytes) {
        LOGE("Voicemail message id %@ is no token: no mark sent", id);
        return false;
    }
    const auto layer = env.messageLayer ? env.messageLayer() : nullptr;
    if (!layer) {
        LOGE("No message layer: the mark of voicemail message %@ not sent", id);
        return false;
    }
    QVariantMap context{{QStringLiteral("accId_Str"), accountID()}, {core::kChainIdKey, sip::kServerCommandChain}};
    layer->sendMessage(text, context);
    // An empty "des" after sending is taken to mean that no server was found. The false result
    // makes the caller leave the local status alone.
    if (context.value(QStringLiteral("des")).toString().isEmpty()) {
        LOGW("No command server known for account uid=%d: voicemail message %@ stays unmarked", accountID(), id);
        return false;
    }
    return true;
}

// The command goes out first and the local status follows only if that succeeded. The lock is
// released in between, so the message is looked up again by id: if entry 0 was deleted meanwhile,
// the message from index 2 is now at 1.
bool VoicemailSrcExpanded::moveVoicemailMessageAtIndex(qsizetype index, int to)
{
    QString id;
    {
        std::lock_guard guard(listLock);
        if (index < 0 || index >= dicts.size())
            return false;
        id = textOf(dicts.at(index).value(kIdKey));
    }
    if (!sendMessageToMoveVoicemail(id, QString::number(to)))
        return false;
    std::lock_guard guard(listLock);
    // The list may have changed while the command went out.
    for (qsizetype i = 0; i < dicts.size(); ++i)
        if (textOf(dicts.at(i).value(kIdKey)) == id) {
            info[i] = to;
            // Only the status changed, so the message file is not rewritten.
            writeFiles(false, true);
            return true;
        }
    // The message left the list while the command was under way, so there is no local status to
    // change.
    return false;
}

// Works on the local lists and files only and sends no command. If a later list still carries the
// id, saveNewVoicemails adds the message again with status 1.
bool VoicemailSrcExpanded::deleteVoicemailAtIndex(qsizetype index)
{
    std::lock_guard guard(listLock);
    if (index < 0 || index >= dicts.size())
        return false;
    dicts.removeAt(index);
    // Removed together with the record, otherwise every later message would take its neighbour's
    // status.
    info.removeAt(index);
    writeFiles(true, true);
    return true;
}

// Plays a message by dialling an address that contains its id. The id is copied under the lock,
// which is released before the alert or the call.
bool VoicemailSrcExpanded::callVoicemailMessageAtIndex(qsizetype index, QObject* parent)
{
    QString id;
    {
        std::lock_guard guard(listLock);
        if (index < 0 || index >= dicts.size())
            return false;
        id = textOf(dicts.at(index).value(kIdKey));
    }
    if (!isTokenId(id)) {
        LOGE("Voicemail message id %@ is no token: not played", id);
        return false;
    }
    // The number is read from the account at each call, so a changed "vmNumber" counts at once.
    const auto account = env.member(accountID());
    const QString number = account ? account->valueForKey(QStringLiteral("vmNumber")).toString() : QString();
    if (number.isEmpty()) {
        if (env.showAlert)
            env.showAlert(QStringLiteral("Empty voicemail number"),
                          QStringLiteral("You need to set voicemail number\n"));
        return false;
    }
    return env.placeCall && env.placeCall(accountID(), playbackAddress(number, id), parent);
}

} // namespace voicemail
