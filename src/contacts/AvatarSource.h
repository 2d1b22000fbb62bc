#pragma once
// The avatar interfaces: sources that read and store pictures for the uids they serve, the
// manager that hears them, and the observers that are told of new pictures on the main thread.
#include <QImage>
#include <QUrl>

namespace contacts {

class AvatarSource;

class AvatarSourceObserver {
public:
    virtual ~AvatarSourceObserver() = default;
    // Any thread. A null image: the uid has no picture.
    virtual void avatarLoaded(const QImage& image, const QUrl& uid, AvatarSource* source) = 0;
    virtual void completedAvatar(const QImage& image, const QUrl& uid, bool success, AvatarSource* source) = 0;
};

class AvatarSource {
public:
    virtual ~AvatarSource() = default;
    // The class name the manager keeps its pending requests under.
    virtual QString sourceName() const = 0;
    // True when the source serves the uid and has started a request; it answers later, never on
    // the calling thread.
    virtual bool avatarForId(const QUrl& uid, AvatarSourceObserver* observer) = 0;
    // A null image removes the picture.
    virtual bool setAvatar(const QImage& image, const QUrl& uid, AvatarSourceObserver* observer) = 0;
    virtual void invalidateAvatarForUid(const QUrl& uid) = 0;
};

class AvatarObserver {
public:
    virtual ~AvatarObserver() = default;
    // The main thread.
    virtual void avatarChanged(const QImage& image, const QUrl& uid) = 0;
};

} // namespace contacts
