#pragma once
// The pictures of the people on the call panels, as the contacts subsystem keeps them; the
// application adapts the avatar service and the contacts store to it.
#include <QString>
#include <QVariant>
#include <functional>

namespace calling {

class PersonPictures {
public:
    virtual ~PersonPictures() = default;
    // The picture of the contact that the number or address finds; nothing without such a
    // contact.
    virtual QVariant pictureOfContact(const QString& numberOrAddress) = 0;
    // The picture of someone without one of their own; nothing when there is none.
    virtual QVariant defaultPicture() = 0;
    // Called on the main thread whenever a contact picture was loaded or changed (picture or
    // nothing, contact uid); one watcher, replaced by the next.
    virtual void watchChanges(std::function<void(const QVariant&, const QString&)> changed) = 0;
};

} // namespace calling
