#pragma once
// The row of one group chat in the conversations list: the subject in quotes with the unread
// count, the date of the latest row, a second line with "sender: text", the text of an event or
// the icon of an attachment, and state texts for an invitation, a closed group and a group whose
// details are loading. The group icon shakes while messages are unread. Everything the service
// sent (subject, names, texts) is shown as plain text.
#include "messaging/GroupChatContact.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace widgets {
class ActivityIndicator;
class ImageView;
class SquareStripe;
} // namespace widgets

namespace messaging {

class GroupChatCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPhoneHeight = 50;
    static constexpr int kTabletHeight = 82;
    // pi/28: the icon turns this far each way while shaking.
    static constexpr double kShakeAngle = 0.1122;
    static constexpr int kShakeDurationMs = 130;

    explicit GroupChatCell(QWidget* parent = nullptr);
    ~GroupChatCell() override;

    void setChat(const GroupChatContactRef& chat);
    GroupChatContactRef chat() const { return chat_; }
    // In the list's edit mode: the row moves right and offers its delete button.
    void setDeletable(bool deletable);
    QPushButton* deleteButton() const { return deleteButton_; }
    void layoutSubviewsWithMessages();
    // Redraw requests; they may come from any thread.
    void avatarChanged();
    void contactUnsubscribedforSipLogin(const QString& login);

    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* dateLabel() const { return dateLabel_; }
    QLabel* contactsListLabel() const { return contactsListLabel_; }
    widgets::SquareStripe* squareStripe() const { return squareStripe_; }
    QWidget* imageGroupChat() const { return imageGroupChat_; }
    widgets::ImageView* lastMessageImage() const { return lastMessageImage_; }
    widgets::ActivityIndicator* noInfoIndicator() const { return noInfoIndicator_; }
    // The first line before it is cut to the label's width.
    QString nameText() const { return nameText_; }
    bool nameIsBold() const { return nameBold_; }
    bool isShaking() const;
    // "video_icon.png", "microphone_on_icon.png", "file_icon.png" or "thumbnail"; empty when hidden.
    QString lastMessageImageName() const;
    // The sender part of a user message's preview.
    QString senderNameFor(const GroupChatMessageRef& message) const;

signals:
    void deleteRequested(QWidget* cell);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setNameText(const QString& text);
    void styleName(bool bold);
    void startShaking();
    void stopShaking();
    void redrawLater();
    // The second line's emoticons as pictures, over the label that keeps the text.
    void showPreviewWords();

    GroupChatContactRef chat_;
    QLabel* nameLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* contactsListLabel_ = nullptr;
    QWidget* imageGroupChat_ = nullptr;
    widgets::ImageView* lastMessageImage_ = nullptr;
    QWidget* previewWords_ = nullptr;
    widgets::ActivityIndicator* noInfoIndicator_ = nullptr;
    widgets::SquareStripe* squareStripe_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPointer<QVariantAnimation> shaking_;
    std::shared_ptr<void> avatarWatch_;
    QString nameText_;
    bool nameBold_ = false;
};

} // namespace messaging
