/*
 * Serves pictures for "ab" uids from the platform's address book. Each request is checked on the
 * calling thread, so the caller learns at once whether the uid is served here; the slow part then
 * runs on a one-thread pool, where a read queued after a write runs after it. Jobs carry bare
 * pointers to this source and the observer, so both must outlive the queue.
 */
#include "contacts/AddressBookAvatarSource.h"

#include "contacts/ContactV2Subaccount.h"
#include "contacts/ContactsCore.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "platform/AddressBook.h"

#include <QBuffer>

namespace contacts {

namespace {
// The size lists show; larger pictures are scaled down when read.
constexpr int kThumbnail = 320;
} // namespace

// The default lookup runs inside each job, not here, so the contacts store may be registered after
// this source is built.
AddressBookAvatarSource::AddressBookAvatarSource(BookSource source)
    : book(source ? std::move(source) : [] {
        const auto store = core::Askable::askFor(contacts::kCtxCoreInstance);
        return store ? store->addressBook() : nullptr;
    })
{
    queue.setMaxThreadCount(1);
    queue.setObjectName(QStringLiteral("SSProtocolHandler"));
}

// Queued jobs use book through this, so they must end before the members go.
AddressBookAvatarSource::~AddressBookAvatarSource() { queue.waitForDone(); }

std::optional<int> AddressBookAvatarSource::recordIdOf(const QUrl& uid)
{
    if (uid.scheme() != QLatin1String("ab"))
        return std::nullopt;
    const auto id = idOfUid(uid);
    // An id outside the range of int is refused before the cast could turn it into another
    // person's id.
    if (!id || *id < 0 || *id > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*id);
}

bool AddressBookAvatarSource::avatarForId(const QUrl& uid, AvatarSourceObserver* observer)
{
    const auto id = recordIdOf(uid);
    if (!id)
        return false;
    queue.start([this, uid, observer, recordId = *id] {
        const auto addressBook = book();
        if (!addressBook)
            return;
        const auto person = addressBook->person(recordId);
        if (!person || person->image.isEmpty())
            return;
        QImage image = QImage::fromData(person->image);
        if (image.isNull()) {
            LOGE("The address-book picture of %@ is no image", uid.toString());
            return;
        }
        // A picture of 640 by 480 becomes 320 by 240; smaller ones are never enlarged.
        if (image.width() > kThumbnail || image.height() > kThumbnail)
            image = image.scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        observer->avatarLoaded(image, uid, this);
    });
    return true;
}

bool AddressBookAvatarSource::setAvatar(const QImage& image, const QUrl& uid, AvatarSourceObserver* observer)
{
    const auto id = recordIdOf(uid);
    if (!id)
        return false;
    queue.start([this, image, uid, observer, recordId = *id] {
        const auto addressBook = book();
        bool result = false;
        if (addressBook) {
            auto person = addressBook->person(recordId);
            QString error;
            if (!person) {
                LOGE("Error while setting avatar in AB[1] %@", QStringLiteral("no person %1").arg(recordId));
            } else {
                QByteArray png;
                if (!image.isNull()) {
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    if (!image.save(&buffer, "PNG"))
                        LOGE("Error while setting avatar in AB[2] %@", QStringLiteral("PNG encoding failed"));
                }
                // Empty bytes mean removal only when the image is null. After a failed encoding
                // they must not be saved, as that would erase the stored picture.
                if (image.isNull() || !png.isEmpty()) {
                    person->image = png;
                    result = addressBook->save(*person, &error);
                    if (!result)
                        LOGE("Error while setting avatar in AB[3] %@", error);
                }
            }
        }
        // Reached on every path of a write, so the observer can end its pending state.
        observer->completedAvatar(image, uid, result, this);
    });
    return true;
}

} // namespace contacts
