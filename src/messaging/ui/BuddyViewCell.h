#pragma once
// The row of one conversation in the conversations list: the avatar (shaking, with the unread
// count on its corner while messages are unread), the name, the date of the latest message (or,
// in the search results, of the first message holding the search text) and a one-line preview of
// its words and emoticons, or the picture of an attachment.
#include "messaging/SMSContact.h"
#include "widgets/ElidedLabel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace widgets {
class AvatarView;
class BadgeView;
class ImageView;
} // namespace widgets

namespace messaging {

class BuddyViewCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPhoneHeight = 50;
    static constexpr int kTabletHeight = 82;

    explicit BuddyViewCell(QWidget* parent = nullptr);
    ~BuddyViewCell() override;

    void setBuddy(const ContactRef& buddy);
    ContactRef buddy() const { return buddy_; }
    void setFilteringText(const QString& text) { filteringText_ = text; }
    // The row offers its delete button.
    void setDeletable(bool deletable);
    void layoutSubviewsWithMessages();

    widgets::ElidedLabel* displayName() const { return displayName_; }
    QLabel* date() const { return date_; }
    widgets::BadgeView* unreadBadge() const { return unread_; }
    widgets::AvatarView* avatarView() const { return avatarView_; }
    widgets::ImageView* lastMessage() const { return lastMessage_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    bool isShaking() const;
    // The preview's words and emoticons as shown, in order.
    QStringList previewTexts() const;
    SmsRef shownMessage() const { return shown_; }

signals:
    void deleteRequested(BuddyViewCell* cell);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void repositionStateAndUnread();
    void layoutParts();
    // The unread count and the avatar's shaking while there is one.
    void showUnread();
    void startShaking();
    // An attachment's picture; the text left to preview in words (none for an attachment).
    QString showAttachment(const QString& text);

    ContactRef buddy_;
    SmsRef shown_;
    QString filteringText_;
    widgets::AvatarView* avatarView_ = nullptr;
    widgets::BadgeView* unread_ = nullptr;
    widgets::ElidedLabel* displayName_ = nullptr;
    QLabel* date_ = nullptr;
    widgets::ImageView* lastMessage_ = nullptr;
    QWidget* shortMessageView_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPointer<QPropertyAnimation> shaking_;
    QList<QWidget*> messageElements_;
};

} // namespace messaging
