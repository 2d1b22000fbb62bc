#pragma once
// One participant of the group settings: avatar place, name, status icon and text, the admin
// badge on the owner's row and, on the owner's screen, a remove button.
#include "messaging/GroupChatContact.h"

#include <QImage>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QPushButton;

namespace messaging {

class GroupChatDeleteMemberProtocol {
public:
    virtual ~GroupChatDeleteMemberProtocol() = default;
    // An empty entry (the user's own row) is the delegate's to ignore.
    virtual void onContactDeleteRequest(const QVariantMap& participant) = 0;
};

class GroupChatSettingsTableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit GroupChatSettingsTableViewCell(QWidget* parent = nullptr);

    static inline const char* reuseIdentifier = "GroupChatSettingsTableViewCell";

    QVariantMap participant() const { return participant_; }
    void setParticipant(const QVariantMap& participant) { participant_ = participant; }
    bool isGroupOwner() const { return isGroupOwner_; }
    void setIsGroupOwner(bool owner) { isGroupOwner_ = owner; }
    GroupChatContactRef groupChatOwner() const { return group_.lock(); }
    void setGroupChatOwner(const GroupChatContactRef& group) { group_ = group; }
    GroupChatDeleteMemberProtocol* delegate() const { return delegate_; }
    void setDelegate(GroupChatDeleteMemberProtocol* delegate) { delegate_ = delegate; }

    QLabel* imageViewAvatar() const { return avatar_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* statusTextLabel() const { return status_; }
    QLabel* labelGroupAdmin() const { return admin_; }
    QPushButton* buttonRemoveMember() const { return remove_; }
    QLabel* statusImageView() const { return statusImage_; }

    void removeMember();
    // The status icon keeps its height and takes the width of its picture (0 without one).
    void setStatusImage(const QImage& image);
    // The member's screen centres the status icon under the admin badge's place.
    void setIconUnderBadge(bool under);
    void layoutRow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVariantMap participant_;
    bool isGroupOwner_ = false;
    std::weak_ptr<GroupChatContact> group_;
    GroupChatDeleteMemberProtocol* delegate_ = nullptr;
    QLabel* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* admin_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* statusImage_ = nullptr;
    bool iconUnderBadge_ = false;
};

} // namespace messaging
