/*
 * Saves accounts to a folder and reads them back, splitting each member's values into a JSON file
 * and a keychain item that are joined by the uid. Saving converts both halves first, then stores
 * the secrets, then the file; loading reads the file, looks up the item, builds a member through
 * the factory and lays the saved values over its defaults. The list of enabled accounts and the
 * default account are small JSON arrays in the same folder. Write and removal failures go through
 * fail(), which logs them and keeps the text for lastError(); most read failures are logged and
 * give an empty result.
 */
#include "accounts/FileMembersSerializer.h"

#include "accounts/MemberSecrets.h"
#include "core/FileHelper.h"
#include "core/Format.h"
#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/DataNotices.h"
#include "platform/Keychain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace accounts {

namespace {

// These two files share the suffix of the account files, so unserializeAccounts() has to skip them
// by their base names.
const QString kEnabledFile = QStringLiteral("enabled.account");
const QString kDefaultFile = QStringLiteral("default.account");
const QString kSuffix = QStringLiteral(".account");

// The value as JSON, or false with `why` naming the first value JSON cannot carry.
bool toJson(const QVariant& value, QJsonValue* out, QString* why, const QString& where)
{
    // Works through lists and maps by calling itself, with `where` growing into the path of the
    // value: key "b" in map "a" becomes "a.b" and its second element "a.b[1]". The first failure
    // ends the whole conversion and leaves *out as it was.
    switch (value.typeId()) {
    case QMetaType::Bool: *out = value.toBool(); return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long: *out = value.toLongLong(); return true;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // The number is stored as a signed 64-bit integer, and a larger one would turn negative.
        // It is refused instead.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            break;
        *out = value.toLongLong();
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no form for infinity or NaN.
        if (!std::isfinite(value.toDouble()))
            break;
        *out = value.toDouble();
        return true;
    case QMetaType::QString: *out = value.toString(); return true;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QJsonValue element;
            if (!toJson(list[i], &element, why, where + QStringLiteral("[%1]").arg(i)))
                return false;
            array.append(element);
        }
        *out = array;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QJsonValue element;
            if (!toJson(*it, &element, why, where.isEmpty() ? it.key() : where + QLatin1Char('.') + it.key()))
                return false;
            object.insert(it.key(), element);
        }
        *out = object;
        return true;
    }
    // An invalid QVariant lands here too and is reported as "nothing", since its type has no name.
    default: break;
    }
    *why = core::format(QStringLiteral("the value under %@ (%@) cannot be written as JSON"), where,
                        QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "nothing"));
    return false;
}

// Writes arrays and objects only: any other value would come out as an empty object. This is why a
// single uid is wrapped in an array before it gets here.
QByteArray compact(const QJsonValue& value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// A file that cannot be opened gives empty data, which the callers then reject as not being the
// JSON they expect.
QByteArray readAll(const QString& path, QString* error = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    return file.readAll();
}

// Leading decimal digits of the text, 0 without any.
int leadingNumber(const QString& text)
{
    qsizetype end = 0;
    // isDigit() also accepts the digits of other scripts, so the second test keeps to ASCII.
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
        ++end;
    bool ok = false;
    // "12abc" gives 12 and "abc" gives 0. A number too large for an int fails to convert and gives
    // 0 as well.
    const int number = text.left(end).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

FileMembersSerializer::FileMembersSerializer(const QString& folderName, std::shared_ptr<platform::Keychain> keychain)
    : ownKeychain(std::move(keychain))
    , factory(&Member::create)
{
    folderPath = core::FileHelper::prefferedPath(folderName, 0);
    // Trailing slashes go, because the paths built later add their own.
    while (folderPath.endsWith(QLatin1Char('/')))
        folderPath.chop(1);
}

void FileMembersSerializer::setAccountImplementationClass(MemberFactory f)
{
    // An empty function brings back the default, so that unserializeAccount() can call the factory
    // without checking it.
    factory = f ? std::move(f) : MemberFactory(&Member::create);
}

platform::Keychain& FileMembersSerializer::keychain() const
{
    return ownKeychain ? *ownKeychain : platform::Keychain::standard();
}

// Uid 7 becomes "7.account" in the folder; unserializeAccounts() gets the uid back from the
// leading digits of the name.
QString FileMembersSerializer::accountPath(int uid) const
{
    return core::format(QStringLiteral("%@/%d.account"), folderPath, uid);
}

// Returns false so that a caller can log, remember and return in one statement. Success does not
// clear the text, so lastError() tells of the last failure, not of the last call.
bool FileMembersSerializer::fail(const QString& message)
{
    LOGE("%@", message);
    lastFailure = message;
    return false;
}

bool FileMembersSerializer::writeFile(const QString& path, const QByteArray& data, QString* error) const
{
    // Run before every write, so a folder deleted meanwhile is made again. If it cannot be made,
    // the write that follows reports the error.
    QDir().mkpath(folderPath);
    return platform::AtomicFile::write(path, data, error, {.tellUser = true});
}

bool FileMembersSerializer::serializeAccount(const Member& account)
{
    const int uid = account.uid();
    const QString path = accountPath(uid);
    const QVariantMap& values = account.dictionary();

    QString why;
    QJsonValue plain;
    QJsonValue secret;
    // Both halves are converted before anything is stored, so a value that JSON cannot carry
    // leaves the keychain and the file as they were.
    if (!toJson(secrets::withoutSecrets(values), &plain, &why, QString())
        || !toJson(secrets::secretsOf(values), &secret, &why, QString()))
        return fail(core::format(QStringLiteral("Failed to save account %d to path %@ '%@'."), uid, path, why));

    // The secrets first: a file without them must never replace one whose secrets were not kept.
    if (!keychain().setGenericPassword(QString::fromLatin1(keychainService), QString::number(uid), compact(secret),
                                       &why))
        return fail(core::format(QStringLiteral("Failed to save account %d to path %@ '%@'."), uid, path,
                                 QStringLiteral("keychain: ") + why));
    if (!writeFile(path, compact(plain), &why))
        return fail(core::format(QStringLiteral("Failed to save account %d to path %@ '%@'."), uid, path, why));
    return true;
}

bool FileMembersSerializer::removeAccount(const Member& account)
{
    const int uid = account.uid();
    const QString path = accountPath(uid);
    // The file and the keychain item are both tried even if the first fails, and the result is
    // true only if neither failed. A file that is already gone is no failure.
    bool removed = true;
    QFile file(path);
    if (file.exists() && !file.remove())
        removed = fail(core::format(QStringLiteral("Failed to remove file %@ for account %d '%@'."), path, uid,
                                    file.errorString()));
    QString why;
    // False with an empty reason does not count as a failure; only a reason given by the keychain
    // does.
    if (!keychain().deleteGenericPassword(QString::fromLatin1(keychainService), QString::number(uid), &why)
        && !why.isEmpty())
        removed = fail(
            core::format(QStringLiteral("Failed to remove file %@ for account %d '%@'."), keychain().path(), uid, why));
    return removed;
}

std::shared_ptr<Member> FileMembersSerializer::unserializeAccount(int uid)
{
    const QString path = accountPath(uid);
    // No file is an ordinary answer and is not logged, unlike a file that is there but cannot be
    // used.
    if (!QFile::exists(path))
        return nullptr;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(readAll(path), &parseError);
    if (!document.isObject()) {
        LOGE("Account file %@ is not a JSON object: %@", path, parseError.errorString());
        return nullptr;
    }
    const QJsonObject object = document.object();
    // Only the type is tested: an empty string passes, while a missing key or a number does not.
    if (!object.value(QStringLiteral("username")).isString() || !object.value(QStringLiteral("server")).isString()) {
        LOGE("Account file %@ lacks its user name or server", path);
        return nullptr;
    }

    QVariantMap kept;
    // Stays true unless a keychain item is found and holds a JSON object, so a missing item and an
    // unreadable one are treated alike.
    bool secretsLost = true;
    if (const auto item = keychain().genericPassword(QString::fromLatin1(keychainService), QString::number(uid))) {
        const QJsonDocument secretDocument = QJsonDocument::fromJson(*item);
        if (secretDocument.isObject()) {
            kept = secretDocument.object().toVariantMap();
            secretsLost = false;
        } else {
            LOGE("The keychain item of account %d cannot be read", uid);
        }
    }
    // An older file still holding its password is read with it; the next write moves it.
    const QJsonValue filePassword = object.value(QStringLiteral("password"));
    // Every save puts the secrets in the keychain before the file: a file without them there lost
    // them (a damaged keychain set aside, or one removed). The server's refusal alone would not
    // tell the user why.
    if (secretsLost && !filePassword.isString()) {
        const QString who = object.value(QStringLiteral("username")).toString() + QLatin1Char('@')
            + object.value(QStringLiteral("server")).toString();
        LOGE("The saved password of account %d (%@) is lost", uid, who);
        platform::DataNotices::tell(QStringLiteral("Password lost"),
                                    QStringLiteral("The saved password of the account %1 is lost. Enter it again "
                                                   "in the account's settings.")
                                        .arg(who));
    }
    // A password in the file wins over the one in the keychain; with neither the string is null.
    QString password
        = filePassword.isString() ? filePassword.toString() : kept.value(QStringLiteral("password")).toString();
    // Member::create() refuses a null password. An empty one keeps an account whose password was
    // lost, so that the user can enter it again.
    if (password.isNull())
        password = QStringLiteral("");

    auto member = factory(uid, object.value(QStringLiteral("username")).toString(), password,
                          object.value(QStringLiteral("server")).toString());
    if (!member)
        return nullptr;
    // Laid over the defaults the factory set, so a saved "useStunServer" of 0 replaces the 1. A
    // Member ignores "uid" here, and the uid asked for stays.
    const QVariantMap values = object.toVariantMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        member->setValueForKey(*it, it.key());
    // The kept secrets join last, after the values of the file, directly in the member's own
    // dictionary.
    secrets::mergeSecrets(member->dictionary(), kept);
    return member;
}

QList<std::shared_ptr<Member>> FileMembersSerializer::unserializeAccounts()
{
    QList<std::shared_ptr<Member>> result;
    // The names come unsorted, so the order of the accounts is whatever the folder gives.
    const QStringList names = QDir(folderPath).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : names) {
        const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
        // The suffix is taken from the last dot and the base name below from the first.
        if (lastDot < 0 || name.mid(lastDot) != kSuffix)
            continue;
        const QString base = name.left(name.indexOf(QLatin1Char('.')));
        if (base == QLatin1String("enabled") || base == QLatin1String("default"))
            continue;
        // The path is built anew from the number, so "12.account" is read as account 12. An
        // account that cannot be read is left out and the rest still load.
        if (auto member = unserializeAccount(leadingNumber(base)))
            result.append(member);
    }
    return result;
}

bool FileMembersSerializer::serializeEnabledUIDs(const QList<int>& uids)
{
    QJsonArray array;
    for (int uid : uids)
        array.append(uid);
    const QString path = folderPath + QLatin1Char('/') + kEnabledFile;
    QString why;
    if (!writeFile(path, compact(array), &why))
        return fail(core::format(QStringLiteral("Failed to save enabled list to path %@ '%@'."), path, why));
    return true;
}

QList<int> FileMembersSerializer::unserializeEnabledUIDs()
{
    const QString path = folderPath + QLatin1Char('/') + kEnabledFile;
    QList<int> uids;
    // No file means that no account is enabled, and nothing is logged.
    if (!QFile::exists(path))
        return uids;
    const QJsonDocument document = QJsonDocument::fromJson(readAll(path));
    if (!document.isArray()) {
        LOGE("The enabled accounts file %@ is not a JSON array", path);
        return uids;
    }
    for (const QJsonValue& element : document.array()) {
        const int uid = element.toInt();
        // Duplicates are dropped and the first place is kept: [3,5,3] gives 3, 5. An element that
        // is not a number counts as 0.
        if (!uids.contains(uid))
            uids.append(uid);
    }
    return uids;
}

bool FileMembersSerializer::serializeDefaultAccountUID(int uid)
{
    const QString path = folderPath + QLatin1Char('/') + kDefaultFile;
    QString why;
    // Uid 7 is written as [7].
    if (!writeFile(path, compact(QJsonArray{uid}), &why))
        return fail(core::format(QStringLiteral("Failed to save default account uid to path %@ '%@'."), path, why));
    return true;
}

// Gives 0, meaning no default account, when the file is missing, cannot be opened, is not an
// array, is empty or does not start with a number.
int FileMembersSerializer::unserializeDefaultAccountUID()
{
    const QString path = folderPath + QLatin1Char('/') + kDefaultFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGW("unserializeDefaultAccountUID %@ %@", int(file.error()), file.errorString());
        return 0;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray() || document.array().isEmpty())
        return 0;
    return document.array().first().toInt();
}

} // namespace accounts
