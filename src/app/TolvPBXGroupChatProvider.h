#pragma once
#include "app/ProjectHelperProtocols.h"
#include "platform/LocalNotification.h"

#include <QObject>
#include <functional>

namespace app {

// The product's side of group chats: contacts, logins, names and the notification of a message.
class TolvPBXGroupChatProvider : public QObject, public GroupChatProviderProtocol {
    Q_OBJECT
public:
    using Presenter = std::function<void(const platform::LocalNotification&)>;
    // Attachment kind of a "~[ATT " reference: 0 picture, 1 video, 2 audio, 3 other file.
    using AttachmentTypeReader = std::function<int(const QString& reference)>;

    // Notifications go to `presenter` (default: the platform application).
    explicit TolvPBXGroupChatProvider(Presenter presenter = {});

    QVariantList getNativeContacts() override;
    QVariant findContactWithLogin(const QString& login) override;
    QString getSortName(const QVariant& contact) override;
    QString getGroupChatLogin(const QVariant& contact) override;
    QString getMyGroupChatDisplayName() override;
    QVariant getDefaultSubAcc(const QVariant& contact) override;
    void presentLocalNotificationForGroupChatMessage(const QVariant& message) override;
    void handlePushMessage(const QVariantMap&) override {}
    // No limit of this product's own: the server's applies.
    int getMaximumParticipantsValue() override { return 0; }

    // The attachments module reads the kind; until it exists every attachment is a file.
    static void setAttachmentTypeReader(AttachmentTypeReader reader);

private:
    Presenter presenter;
};

} // namespace app
