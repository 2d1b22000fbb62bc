/*
 * Downloads XML lists of call-through access numbers and keeps them in two separate ways.
 * CallThroughNumbers holds its list in memory and in the defaults store, so items() can offer the
 * last refreshed choices before a new download ends. AccessNumberObtainer works on files instead:
 * a download passes through parse and then merge into the server file, while the user's own
 * entries go to a second file. Both send through ServiceHttp, tell a delegate when a list was
 * taken, and ignore a reply that comes after they are destroyed.
 */
#include "calling/AccessNumbers.h"

#include "calling/Keys.h"
#include "calling/ServiceHttp.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/ProgrammingError.h"
#include "core/SafeXml.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsWrapper.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace calling {

namespace {

const QString kCacheKey = QStringLiteral("__ctNumbers");
const QString kNumber = QStringLiteral("Number");

std::shared_ptr<CallThroughNumbers> single;

// These lists may come as plain text too; other requests are not widened by it.
QStringList listTypes() { return ServiceHttp::xmlTypes + QStringList{QStringLiteral("text/plain")}; }

QString folder() { return platform::Paths::library() + QStringLiteral("/access_numbers"); }

// No file gives nullopt, while a file that holds something other than a list gives an empty list,
// so callers can tell the two apart.
std::optional<QVariantList> readList(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        LOGI("No existing access numbers found for path: %@", path);
        return std::nullopt;
    }
    const QVariant value = platform::PropertyList::read(path);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

bool writeList(const QString& path, const QVariantList& list)
{
    QDir().mkpath(folder());
    QString error;
    if (!platform::PropertyList::write(path, list, &error)) {
        LOGE("Access numbers not written to %@: %@", path, error);
        return false;
    }
    return true;
}

QString textAt(const XmlElement& element, const QString& name)
{
    const XmlElement* child = element.child(name);
    return child ? child->text : QString();
}

} // namespace

void CallThroughNumbers::registerToAskable()
{
    single = std::make_shared<CallThroughNumbers>();
    core::Askable::registerConstValue(single, calling::kCallThroughNumbers);
}

CallThroughNumbers::CallThroughNumbers()
    : cached(settings::DefaultsStore::standard()->value(kCacheKey).toList())
{
}

QVariantList CallThroughNumbers::items() const
{
    QVariantList list;
    for (const QVariant& entry : cached) {
        const QVariantMap e = entry.toMap();
        // The choice's id joins the PIN type and the number with a dot: type 1 and number 4822123
        // give "1.4822123", the form that CallThroughCallMaker::callThroughUrl splits at the first
        // dot. The two-argument arg() fills both places in one pass, so a "%1" inside a value is
        // left alone.
        list.append(QVariantMap{{QStringLiteral("$_tp"), QStringLiteral("i")},
                                {QStringLiteral("$_t"), e.value(QStringLiteral("t"))},
                                {QStringLiteral("$_i"),
                                 QStringLiteral("%1.%2").arg(e.value(QStringLiteral("a")).toString(),
                                                             e.value(QStringLiteral("p")).toString())}});
    }
    return list;
}

QVariantList CallThroughNumbers::entriesOf(const XmlElement& root)
{
    QVariantList entries;
    for (const XmlElement& number : root.children) {
        if (number.name != QLatin1String("AccessNumber"))
            continue;
        QVariantMap entry;
        for (const XmlElement& field : number.children) {
            if (field.name == QLatin1String("Country"))
                entry.insert(QStringLiteral("t"), field.text);
            else if (field.name == QLatin1String("Number"))
                entry.insert(QStringLiteral("p"), field.text);
            else if (field.name == QLatin1String("PIN") && field.text == QLatin1String("ANI"))
                entry.insert(QStringLiteral("a"), 0);
            else if (field.name == QLatin1String("PIN") && field.text == QLatin1String("PIN"))
                entry.insert(QStringLiteral("a"), 1);
            else if (field.name == QLatin1String("PIN"))
                LOGW("Unexpected PIN type in AccessNumber: %@", field.text);
            else
                LOGW("Unexpected child node in AccessNumber: %@", field.name);
        }
        // Size 3 means that t, p and a are all there; a repeated field overwrites its key and does
        // not count twice. An unknown PIN type leaves out "a", so that entry ends with 2 keys and
        // is dropped.
        if (entry.size() == 3)
            entries.append(entry);
    }
    return entries;
}

void CallThroughNumbers::refresh()
{
    const QUrl url(settings::SettingsWrapper::valueForKey(QStringLiteral("callThrough.accessNumbersUrl")).toString());
    // Returning before onRefreshStarted keeps the delegate from waiting for a finish that would
    // not come.
    if (!url.isValid() || url.isEmpty())
        return;
    if (delegate_)
        delegate_->onRefreshStarted(this);
    // The reply may arrive after this object is gone; the QPointer then reads null and the
    // callback stops before touching it.
    QPointer<CallThroughNumbers> guard(this);
    ServiceHttp::send("GET", QNetworkRequest(url), {}, listTypes(), [guard](const ServiceReply& reply) {
        if (!guard)
            return;
        QString error = reply.error;
        std::optional<XmlElement> root;
        if (reply.ok)
            root = core::SafeXml::parse(reply.body, &error);
        if (!root) {
            // A failed refresh leaves both the cached list and the stored one as they were. The
            // delegate gets an empty text on success, so a failure without a text of its own is
            // passed on as "failed".
            LOGE("Access numbers not refreshed: %@", error);
            if (guard->delegate_)
                guard->delegate_->onRefreshFinished(guard, error.isEmpty() ? QStringLiteral("failed") : error);
            return;
        }
        guard->cached = entriesOf(*root);
        settings::DefaultsStore::standard()->setValue(kCacheKey, guard->cached);
        if (guard->delegate_)
            guard->delegate_->onRefreshFinished(guard, {});
    });
}

AccessNumberObtainer::AccessNumberObtainer(AccessNumberObtainerDelegate* delegate)
    : delegate_(delegate)
{
}

QString AccessNumberObtainer::serverFile() { return folder() + QStringLiteral("/access_numbers_server.plist"); }
QString AccessNumberObtainer::userFile() { return folder() + QStringLiteral("/access_numbers_user.plist"); }

std::optional<QVariantList> AccessNumberObtainer::getExistingAccessNumbersFromServer()
{
    return readList(serverFile());
}
std::optional<QVariantList> AccessNumberObtainer::getExistingAccessNumbersFromUser() { return readList(userFile()); }

void AccessNumberObtainer::addUserAccessNumber(const QVariantMap& entry)
{
    QVariantList list = getExistingAccessNumbersFromUser().value_or(QVariantList());
    list.append(entry);
    writeList(userFile(), list);
}

void AccessNumberObtainer::deleteUserAccesNumber(const QVariantMap& entry)
{
    const auto stored = getExistingAccessNumbersFromUser();
    if (!stored)
        core::ProgrammingError::raise(QStringLiteral("Shouldnt be here, trying to remove not existing item"));
    QVariantList list = *stored;
    // The whole map is compared, so an entry that differs in one field, such as its Country,
    // stays.
    list.removeAll(QVariant(entry));
    writeList(userFile(), list);
}

QVariantList AccessNumberObtainer::parse(const QByteArray& document)
{
    QString error;
    const auto root = core::SafeXml::parse(document, &error);
    QVariantList entries;
    if (!root || root->name != QLatin1String("DialerAccessNumbers")) {
        LOGE("Access number list not taken: %@", root ? QStringLiteral("unexpected root element") : error);
        return entries;
    }
    for (const XmlElement& number : root->children) {
        // Entries are whole elements, so a missing field cannot shift the others onto it.
        if (number.name != QLatin1String("AccessNumber") || !number.child(QStringLiteral("Country")))
            continue;
        // Only Country is required: a missing PIN or Number becomes empty text. The PIN text is
        // kept as it came, without the 0 or 1 that entriesOf makes of it.
        entries.append(QVariantMap{{QStringLiteral("Country"), textAt(number, QStringLiteral("Country"))},
                                   {QStringLiteral("PIN"), textAt(number, QStringLiteral("PIN"))},
                                   {kNumber, textAt(number, kNumber)}});
    }
    return entries;
}

bool AccessNumberObtainer::merge(const QVariantList& entries)
{
    const auto stored = getExistingAccessNumbersFromServer();
    // With nothing stored the downloaded list is written whole, without the comparison by number
    // below.
    if (!stored || stored->isEmpty())
        return writeList(serverFile(), entries);
    QVariantList list = *stored;
    // The number alone decides whether an entry is known, so stored entries keep their Country and
    // PIN even when the download brings others. With A and B stored, a download of B, C and C
    // appends one C.
    QSet<QString> numbers;
    for (const QVariant& entry : list)
        numbers.insert(entry.toMap().value(kNumber).toString());
    bool appended = false;
    for (const QVariant& entry : entries) {
        const QString number = entry.toMap().value(kNumber).toString();
        if (numbers.contains(number))
            continue;
        numbers.insert(number);
        list.append(entry);
        appended = true;
    }
    // A write that fails counts as no change, and a list without new numbers is not written at
    // all.
    return appended && writeList(serverFile(), list);
}

void AccessNumberObtainer::updateAccessNumbersFromServer()
{
    if (downloading)
        return;
    const QUrl url(settings::SettingsWrapper::valueForKey(QStringLiteral("accessNumbersUrl")).toString());
    if (!url.isValid() || url.isEmpty()) {
        LOGE("theConnection fail");
        return;
    }
    downloading = true;
    QPointer<AccessNumberObtainer> guard(this);
    ServiceHttp::send("GET", QNetworkRequest(url), {}, listTypes(), [guard, url](const ServiceReply& reply) {
        if (!guard)
            return;
        // Cleared before the reply is judged, so that a failed download does not block the next
        // one.
        guard->downloading = false;
        if (!reply.ok) {
            LOGE("Connection failed! Error - %@ %@", reply.error, core::loggableUrl(url));
            return;
        }
        // Only a reply marked ok gets this far; the delegate hears false when the download added
        // nothing to the file.
        const bool changed = merge(parse(reply.body));
        if (guard->delegate_)
            guard->delegate_->obtainedAccessNumbers(changed);
    });
}

} // namespace calling
