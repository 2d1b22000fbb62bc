#pragma once
// The header strip of the profile and contact screens: a square avatar, a presence text and a
// presence dot. Kind 0 shows an own account's presence and lets the user set it through the
// presence chooser; kind 1 shows a contact's address as the account sees it, asking every 2 s
// until the presence service has an answer.
#include "presence/ui/PresenceViewDelegate.h"
#include "widgets/PopupProtocols.h"
#include "widgets/SquareStripe.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace accounts {
class Member;
}

namespace widgets {
class ActivityIndicator;
class ImageView;
class PopupWrappingView;
} // namespace widgets

namespace presence_ui {

class PresenceView;

class SquareProfileHeaderView : public widgets::SquareStripe,
                                public PresenceViewDelegate,
                                public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
    // Screens of folders that cannot include this one set the header by these names.
    Q_PROPERTY(int headerType READ headerType WRITE setHeaderType)
    Q_PROPERTY(QString subscribedNumber READ subscribedNumber WRITE setSubscribedNumber)
    Q_PROPERTY(QImage avatar READ avatar WRITE setAvatar)
public:
    explicit SquareProfileHeaderView(QWidget* parent = nullptr);
    SquareProfileHeaderView(const QRect& frame, QWidget* parent = nullptr);
    ~SquareProfileHeaderView() override;

    int headerType() const { return headerType_; }
    void setHeaderType(int type);
    // Taps open the chooser (kind 0 only).
    bool tapEnabled() const { return tapEnabled_; }
    void setTapEnabled(bool enabled);
    // None: the default account. The header does not keep the account alive.
    std::shared_ptr<accounts::Member> account() const;
    void setAccount(const std::shared_ptr<accounts::Member>& account);
    QString subscribedNumber() const { return subscribedNumber_; }
    void setSubscribedNumber(const QString& number);
    QImage avatar() const;
    void setAvatar(const QImage& image);
    void setOnAvatarPressedBlock(std::function<void()> block) { onAvatarPressed_ = std::move(block); }
    bool allowAvatarMaximize() const { return allowAvatarMaximize_; }
    void setAllowAvatarMaximize(bool allow) { allowAvatarMaximize_ = allow; }
    // The header takes touches only while presence is on for its account.
    bool acceptsTouches() const { return acceptsTouches_; }

    // Reads the presence again now.
    void refreshView();
    void avatarIsSending();
    // Shows what the presence service answers for the account (kind 0) or the subscribed number
    // (kind 1); with no answer yet the header waits for the account's or the presence's events.
    void checkPresence();
    void updatePresenceUI(int status, const QString& textStatus);
    void rightBackgroundTapped();
    void onAvatarTap();
    void maximizeAvatar();
    void minimizeAvatar();

    // PresenceViewDelegate: the chooser's accept.
    void updatePresence(int status, const QString& textStatus) override;
    // PopupWrappingViewDelegate
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    // From the presence service (main thread) and the avatar service.
    void onPresenceChange(const QString& address, int status, const QString& note, int accountUid);
    // An account's registration or presence handler changed: asks again when it is the one shown.
    void onAccountChange(int accountUid);
    void avatarChanged(const QImage& image, const QUrl& uid);

    widgets::ImageView* avatarImage() const { return avatarImage_; }
    widgets::ImageView* avatarBackgroundImage() const { return avatarBackgroundImage_; }
    QLabel* statusDescription() const { return statusDescription_; }
    QWidget* statusImage() const { return statusImage_; }
    // The dot's colour; invalid while it is hidden.
    QColor statusColor() const;
    widgets::ActivityIndicator* spinner() const { return activ_; }
    bool avatarMaximized() const { return avatarPreservedFrame_.width() > 0; }
    QUrl avatarKey() const { return avatarKey_; }
    // The open chooser, or null.
    PresenceView* presenceView() const;

protected:
    void layoutContent() override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct PresenceBridge;
    struct AvatarBridge;

    void createContent();
    std::shared_ptr<accounts::Member> accountOrDefault() const;
    void setSeamsAndDotAlpha(double alpha);

    int headerType_ = 0;
    bool tapEnabled_ = false;
    bool allowAvatarMaximize_ = false;
    bool acceptsTouches_ = false;
    std::weak_ptr<accounts::Member> account_;
    QString subscribedNumber_;
    widgets::ImageView* avatarImage_ = nullptr;
    widgets::ImageView* avatarBackgroundImage_ = nullptr;
    QLabel* statusDescription_ = nullptr;
    QWidget* statusImage_ = nullptr;
    std::function<void()> onAvatarPressed_;
    QRect avatarPreservedFrame_;
    widgets::ActivityIndicator* activ_ = nullptr;
    QPointer<widgets::PopupWrappingView> pwv_;
    QPointer<PresenceView> presenceView_;
    QTimer* shrinkTimer_ = nullptr;
    QUrl avatarKey_;
    std::shared_ptr<PresenceBridge> presenceBridge_;
    std::shared_ptr<AvatarBridge> avatarBridge_;
};

} // namespace presence_ui
