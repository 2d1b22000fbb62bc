/*
 * Keeps the presence record of one address in a file of its own: the accepted, denied and watched
 * addresses, the last status and note, and a map of extra values. Creating a record loads its file
 * if there is one; a file that cannot be decoded is set aside and the record starts empty. Changes
 * are written at once by serialize or, through lazySerialize, once three seconds pass without
 * another request. A write generation, counted up by each request, write and removal, makes
 * outdated timers do nothing. The fields are shared between threads under one lock.
 */
#include "presence/PresenceAccount.h"

#include "core/FileHelper.h"
#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace presence {

namespace {

constexpr int kDelayedWriteMs = 3000;
// The reader takes each entry and the note through a buffer of this size, so the writer keeps to
// it too: a longer field written whole would make the whole record unreadable at the next start.
constexpr qint32 kMaxField = 350;
constexpr qint64 kMaxFile = 4 * 1024 * 1024;
constexpr quint64 kUtf8 = 4, kAscii = 1, kUtf16 = 10;

// Reads forward through the bytes and checks each length against what is left. A failed read moves
// nothing and leaves the output untouched. Only a reference is kept, so the bytes must outlive the
// reader.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : bytes(bytes)
    {
    }
    bool int32(qint32* out) { return fixed(out, 4); }
    bool int64(qint64* out) { return fixed(out, 8); }
    bool uint64(quint64* out) { return fixed(out, 8); }
    bool take(qint32 length, QByteArray* out)
    {
        // The length comes from the file, so a negative one is possible. Comparing with the
        // remainder avoids a sum that could overflow.
        if (length < 0 || length > bytes.size() - at)
            return false;
        *out = bytes.mid(at, length);
        at += length;
        return true;
    }
    qsizetype left() const { return bytes.size() - at; }

private:
    template <class T> bool fixed(T* out, int size)
    {
        if (left() < size)
            return false;
        T value = 0;
        // Lowest byte first in the file, so the loop starts at the highest: 2C 01 00 00 gives 300.
        for (int i = size - 1; i >= 0; --i)
            value = T((quint64(value) << 8) | quint8(bytes[at + i]));
        *out = value;
        at += size;
        return true;
    }
    const QByteArray& bytes;
    qsizetype at = 0;
};

// The counterpart of Reader::fixed: 300 in 4 bytes is written as 2C 01 00 00.
template <class T> void putLittle(QByteArray& out, T value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((quint64(value) >> (8 * i)) & 0xff));
}

// Gives nothing for bytes that are invalid in the named encoding, or for an encoding not listed
// here, so the caller can leave out that one entry and read on.
std::optional<QString> decodeEntry(const QByteArray& bytes, quint64 encoding)
{
    auto strict = [&](QStringConverter::Encoding e) -> std::optional<QString> {
        // Stateless makes a sequence cut off at the end an error. Otherwise the decoder would hold
        // it back for a next call that does not come.
        QStringDecoder decoder(e, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    };
    switch (encoding) {
    case kUtf8: return strict(QStringConverter::Utf8);
    case kUtf16: return strict(QStringConverter::Utf16LE);
    case kAscii:
        for (char c : bytes)
            if (quint8(c) > 0x7f)
                return std::nullopt;
        return QString::fromLatin1(bytes);
    default: return std::nullopt;
    }
}

// The longest start of the text whose UTF-8 fits the reader's buffer, cut between characters.
QByteArray fittingUtf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kMaxField)
        return bytes;
    qsizetype end = kMaxField;
    // Steps back while the first byte to be cut continues a character. If a three-byte character
    // starts at byte 349, end goes from 350 to 349 and the whole character is dropped.
    while (end > 0 && (quint8(bytes[end]) & 0xc0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

} // namespace

PresenceAccount::PresenceAccount(const QString& bareAddress)
    : sipUri_(bareAddress)
    , destFile_(fileFor(bareAddress))
{
}

// Handed out in a shared_ptr because lazySerialize relies on weak_from_this, which is empty for an
// object without such an owner.
std::shared_ptr<PresenceAccount> PresenceAccount::initWithSipUri(const QString& bareAddress)
{
    std::shared_ptr<PresenceAccount> record(new PresenceAccount(bareAddress));
    if (QFile::exists(record->destFile_))
        record->deserialize();
    return record;
}

// Catches a change whose delayed write has not run yet: the timer holds only a weak reference and
// does nothing once the record is gone.
PresenceAccount::~PresenceAccount()
{
    if (dirty_)
        serialize();
}

QString PresenceAccount::fileFor(const QString& bareAddress)
{
    const QString folder = core::FileHelper::prefferedPath(QStringLiteral("presence"), 1);
    const QByteArray name = QUrl::toPercentEncoding(bareAddress, {}, "!*'();:@&=+$,/?%#[]");
    return folder + QString::fromLatin1(name);
}

qint64 PresenceAccount::lastStatus() const
{
    QMutexLocker locker(&lock_);
    return lastStatus_;
}

// Changes memory only and does not set dirty_. The value reaches the file with the next serialize
// or lazySerialize.
void PresenceAccount::setLastStatus(qint64 status)
{
    QMutexLocker locker(&lock_);
    lastStatus_ = status;
}

QString PresenceAccount::lastTextualStatus() const
{
    QMutexLocker locker(&lock_);
    return lastNote_;
}

void PresenceAccount::setLastTextualStatus(const QString& note)
{
    QMutexLocker locker(&lock_);
    lastNote_ = note;
}

bool PresenceAccount::dirty() const
{
    QMutexLocker locker(&lock_);
    return dirty_;
}

// Writes three sets, each as a count and its entries, then the status, the note and the extra map.
// An entry is a 4-byte length, an 8-byte encoding and the text, so "a@b" takes 15 bytes. decode
// reads the same order, so the two must change together.
QByteArray PresenceAccount::encode() const
{
    QMutexLocker locker(&lock_);
    QByteArray out;
    for (const QSet<QString>* set : {&accepted_, &denied_, &watched_}) {
        QList<QByteArray> fitting;
        for (const QString& entry : *set) {
            QByteArray bytes = entry.toUtf8();
            // Cut, it would be another address: left out, the rest of the record stays readable.
            if (bytes.size() > kMaxField)
                LOGW("presence record %@: an address of %d bytes is not kept", sipUri_, int(bytes.size()));
            else
                fitting << std::move(bytes);
        }
        // The count of the entries really written, not of the set: counting one left out would
        // make decode take the following bytes for an entry.
        putLittle(out, qint32(fitting.size()), 4);
        for (const QByteArray& bytes : fitting) {
            putLittle(out, qint32(bytes.size()), 4);
            putLittle(out, kUtf8, 8);
            out += bytes;
        }
    }
    putLittle(out, lastStatus_, 8);
    const QByteArray note = fittingUtf8(lastNote_);
    if (note.size() < lastNote_.toUtf8().size())
        LOGW("presence record %@: the note is kept as its first %d bytes", sipUri_, int(note.size()));
    putLittle(out, qint32(note.size()), 4);
    out += note;
    const QByteArray extra
        = extra_.isEmpty() ? QByteArray() : platform::PropertyList::toXml(QVariantMap{{"extraInfo", extra_}});
    // An empty map is written as length 0, which decode reads back as an empty map.
    putLittle(out, qint32(extra.size()), 4);
    out += extra;
    return out;
}

// Everything is read into locals and stored only at the end, so a failure leaves the record as it
// was. On failure the reason is put into error, which must not be null.
bool PresenceAccount::decode(const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& why) {
        *error = why;
        return false;
    };
    Reader in(bytes);
    QSet<QString> sets[3];
    for (QSet<QString>& set : sets) {
        qint32 count = 0;
        // An entry takes at least 12 bytes: a count beyond that is damage.
        if (!in.int32(&count) || count < 0 || count > in.left() / 12)
            return fail(QStringLiteral("bad entry count"));
        for (qint32 i = 0; i < count; ++i) {
            qint32 length = 0;
            quint64 encoding = 0;
            QByteArray text;
            if (!in.int32(&length) || !in.uint64(&encoding) || !in.take(length, &text))
                return fail(QStringLiteral("entry %1 runs past the end").arg(i));
            if (length > kMaxField)
                return fail(QStringLiteral("entry of %1 bytes").arg(length));
            // The entry's bytes are already consumed, so one that does not decode is skipped
            // without losing the place.
            if (const auto entry = decodeEntry(text, encoding))
                set.insert(*entry);
            else
                LOGW("presence record %@: an entry in encoding %d is left out", sipUri_, int(encoding));
        }
    }
    qint64 status = 0;
    qint32 noteLength = 0;
    QByteArray note;
    // A negative note length is refused by take.
    if (!in.int64(&status) || !in.int32(&noteLength) || noteLength > kMaxField || !in.take(noteLength, &note))
        return fail(QStringLiteral("bad status or note"));
    qint32 extraLength = 0;
    QByteArray extra;
    if (!in.int32(&extraLength) || !in.take(extraLength, &extra))
        return fail(QStringLiteral("bad extra length"));
    QVariantMap extraInfo;
    if (extraLength > 0)
        extraInfo = platform::PropertyList::fromXml(extra).toMap().value(QStringLiteral("extraInfo")).toMap();
    QMutexLocker locker(&lock_);
    accepted_ = sets[0];
    denied_ = sets[1];
    watched_ = sets[2];
    lastStatus_ = status;
    lastNote_ = QString::fromUtf8(note);
    extra_ = extraInfo;
    return true;
}

bool PresenceAccount::serialize()
{
    // encode takes this lock again, and the delayed write calls in with it held, so lock_ has to
    // be one that a single thread may lock repeatedly.
    QMutexLocker locker(&lock_);
    // Makes a waiting delayed write outdated, as this write already holds its changes.
    ++writeGeneration_;
    if (!core::FileHelper::createDirIfNeeded(core::FileHelper::prefferedPath(QStringLiteral("presence"), 1)))
        LOGE("presence record %@: no folder for %@", sipUri_, destFile_);
    QString error;
    if (!platform::AtomicFile::write(destFile_, encode(), &error)) {
        // dirty_ is left as it is, so a record with unsaved changes is tried once more by the
        // destructor.
        LOGE("presence record %@: %@", sipUri_, error);
        return false;
    }
    dirty_ = false;
    return true;
}

bool PresenceAccount::deserialize()
{
    QFile file(destFile_);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGW("presence record %@: cannot read %@", sipUri_, destFile_);
        return false;
    }
    QString error;
    // Checked before readAll, so an oversized file is not loaded into memory.
    if (file.size() > kMaxFile) {
        error = QStringLiteral("%1 bytes is too large").arg(file.size());
    } else {
        const QByteArray bytes = file.readAll();
        // An empty file counts as an empty record, not as damage.
        if (bytes.isEmpty() || decode(bytes, &error))
            return true;
    }
    file.close();
    // Kept under another name, so the next write cannot overwrite the watch list and the watcher
    // decisions that may still be recovered; the user hears of it.
    LOGE("presence record %@: %@ is damaged (%@), starting empty", sipUri_, destFile_, error);
    QString moveError;
    if (!platform::PropertyList::setAside(destFile_, QStringLiteral("presence record: %1").arg(error), &moveError))
        LOGE("presence record %@: %@", sipUri_, moveError);
    return false;
}

// Collects bursts of changes into one write. With requests at 0 s and 2 s, the timer at 3 s finds
// a newer generation and does nothing, and the one at 5 s writes.
void PresenceAccount::lazySerialize()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to run the timer, so the write happens
    // now.
    if (!app) {
        serialize();
        return;
    }
    std::weak_ptr<PresenceAccount> weak = weak_from_this();
    // Queued to the application's thread, so that the timer starts where an event loop runs,
    // whichever thread asks.
    QMetaObject::invokeMethod(
        app,
        [weak, app] {
            const auto self = weak.lock();
            if (!self)
                return;
            quint64 generation = 0;
            {
                QMutexLocker locker(&self->lock_);
                generation = ++self->writeGeneration_;
                self->dirty_ = true;
            }
            QTimer::singleShot(kDelayedWriteMs, app, [weak, generation] {
                // Declared before the locker, so the lock is released before this reference, which
                // may be the last one, goes away.
                const auto record = weak.lock();
                if (!record)
                    return;
                QMutexLocker locker(&record->lock_);
                // Fails if a later request, a direct write or a removal came after this timer was
                // set.
                if (record->writeGeneration_ == generation && record->dirty_)
                    record->serialize();
            });
        },
        Qt::QueuedConnection);
}

void PresenceAccount::removeFromStorage()
{
    QMutexLocker locker(&lock_);
    // The new generation stops a waiting delayed write, and clearing dirty_ stops the
    // destructor's. Either one would create the file again.
    ++writeGeneration_;
    dirty_ = false;
    if (!QFile::remove(destFile_))
        LOGI("presence record %@: no file to remove at %@", sipUri_, destFile_);
}

} // namespace presence
