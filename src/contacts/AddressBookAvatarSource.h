#pragma once
// The address book's pictures for "ab" uids (the host is the record id), read and written on a
// serial queue of its own ("SSProtocolHandler"). Without an address book reads stay unanswered
// and writes report failure.
#include "contacts/AvatarSource.h"

#include <QThreadPool>
#include <functional>
#include <memory>

namespace platform {
class AddressBook;
}

namespace contacts {

class AddressBookAvatarSource : public AvatarSource {
public:
    using BookSource = std::function<std::shared_ptr<platform::AddressBook>()>;
    static inline const QString className = QStringLiteral("AddressBookAvatarSource");

    // Default: the address book of the contacts store ("ctxCore.instance").
    explicit AddressBookAvatarSource(BookSource book = {});
    ~AddressBookAvatarSource() override;

    QString sourceName() const override { return className; }
    bool avatarForId(const QUrl& uid, AvatarSourceObserver* observer) override;
    bool setAvatar(const QImage& image, const QUrl& uid, AvatarSourceObserver* observer) override;
    void invalidateAvatarForUid(const QUrl&) override {}

private:
    static std::optional<int> recordIdOf(const QUrl& uid);

    BookSource book;
    QThreadPool queue;
};

} // namespace contacts
