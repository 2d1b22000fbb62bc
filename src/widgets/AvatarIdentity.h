#pragma once
// What an avatar view shows of a contact's sub-account, until the contacts subsystem gives its
// own: the picture and the presence (2 online, 3 offline, 4 away, 5 busy, 6 none).
#include <QImage>
#include <QString>

namespace widgets {

class AvatarIdentity {
public:
    virtual ~AvatarIdentity() = default;
    virtual QImage avatar() const = 0;
    // Starts from the values given (6 and no text) and fills in what is known.
    virtual void presenceStatus(int* status, QString* text) const = 0;
    virtual QString presenceStatusText() const = 0;
};

} // namespace widgets
