#pragma once
// The input strip of a conversation: a text view that grows with its text, the send button, the
// emoticon button that swaps in the emoticon keyboard, an optional left button and, for a new
// message, the recipient bar. It lays its content view (the message list) out to end at the
// strip's top and decides when sending is allowed; the owning screen reads the text, the
// recipients and the pending attachment back when it is told to send.
#include "messaging/ui/AddressBar.h"
#include "messaging/ui/EmoKeyboard.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QPushButton;

namespace widgets {
class MessageBar;
class PictureTextView;
} // namespace widgets

namespace messaging {

class MessageComposerViewDelegate {
public:
    virtual ~MessageComposerViewDelegate() = default;
    virtual void sendButtonPressed() = 0;
    virtual void hideMenus() {}
    virtual void messageBarSizeChanged(QWidget*) {}
};

class MessageComposerView : public QWidget, public AddressBarDelegate, public EmoKeyboardProtocol {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 48;

    explicit MessageComposerView(const QRect& frame, QWidget* parent = nullptr);
    ~MessageComposerView() override;

    void setDelegate(MessageComposerViewDelegate* delegate) { delegate_ = delegate; }
    MessageComposerViewDelegate* delegate() const { return delegate_; }

    QString getMessageText() const;
    void setMessageText(const QString& text);
    QList<QVariantMap> getAdresses() const;
    void addNumber(const QString& number);
    void addDestinationNumber(const QString& number, const QString& compositeName, const QString& displayNumber);
    void setAddressBarVisible(bool visible);
    bool addressBarVisible() const { return addressBarVisible_; }
    AddressBar* addressBar() const { return addressBar_; }
    void setContentView(QWidget* view);
    QWidget* contentView() const { return contentView_; }
    void setLeftButton(QWidget* button);
    QWidget* leftButton() const { return leftButton_; }
    void registerKeyboardNotifications(bool observe) { keyboardObserved_ = observe; }
    void showMessageBar(bool show, int orientation);
    void setContentViewRectWhenToolbarHidden(bool hidden);
    void setContentViewRect() { setContentViewRectWhenToolbarHidden(true); }
    void changeEditBox();
    QRect getMessageBarRect(const QRect& frame) const;
    // The strip height for a text measured `measuredHeight` high, with the text view focused or not.
    static int heightForText(bool focused, double measuredHeight);
    void resizeEmoKeyboardInOrientation(int orientation);
    void enableSend();
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool textIsEditing() const { return textEditing_; }

    QUrl uploadUrl() const { return uploadUrl_; }
    void setUploadUrl(const QUrl& url) { uploadUrl_ = url; }
    int uploadType() const { return uploadType_; }
    void setUploadType(int type) { uploadType_ = type; }
    bool enableSendButton() const { return externalEnableSendButton_; }
    int minMessageBarOriginY() const { return minMessageBarOriginY_; }
    void setMinMessageBarOriginY(int y) { minMessageBarOriginY_ = y; }

    widgets::MessageBar* messageBar() const { return messageBar_; }
    widgets::PictureTextView* textView() const { return textView_; }
    QPushButton* sendButton() const { return sendButton_; }
    QPushButton* emoButton() const { return emoButton_; }
    QWidget* toolbar() const { return toolbar_; }
    QPushButton* leftToolbarButton() const { return leftToolbarButton_; }
    QPushButton* rightToolbarButton() const { return rightToolbarButton_; }
    EmoKeyboard* emoKeyboard() const { return emoKeyboard_; }
    bool emoKeyboardShown() const;

    // AddressBarDelegate
    void setEnableSendButton(bool enable) override
    {
        if (addressBarVisible_)
            externalEnableSendButton_ = enable;
    }
    void setMessageBarForText(bool text) override;
    // EmoKeyboardProtocol
    void emoTapped(const QString& text) override;
    void backSpaceTapped() override;

    // The text view's rule for a change of its text; false when the composer made the change.
    bool shouldChangeText(int start, int length, const QString& replacement);
    void emoButtonPressed();
    void sendAction();
    void addressBarResized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc while the emoticon keyboard shows closes it and nothing else; true when it was taken.
    bool escapeClosesKeyboard(QEvent* event);

private:
    void layoutRow();
    void describeText();
    void doneAction();
    int keyboardHeight() const;

    MessageComposerViewDelegate* delegate_ = nullptr;
    QWidget* mainView_ = nullptr;
    QWidget* contentParentView_ = nullptr;
    widgets::MessageBar* messageBar_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* emoButton_ = nullptr;
    widgets::PictureTextView* textView_ = nullptr;
    QWidget* textFieldBackground_ = nullptr;
    QPointer<QWidget> leftButton_;
    QPointer<QWidget> contentView_;
    QWidget* toolbar_ = nullptr;
    QPushButton* leftToolbarButton_ = nullptr;
    QPushButton* rightToolbarButton_ = nullptr;
    AddressBar* addressBar_ = nullptr;
    EmoKeyboard* emoKeyboard_ = nullptr;
    QUrl uploadUrl_;
    int uploadType_ = 3;
    bool externalEnableSendButton_ = true;
    bool addressBarVisible_ = false;
    bool keyboardObserved_ = false;
    bool textEditing_ = false;
    bool doneMode_ = false;
    bool barShown_ = true;
    int minMessageBarOriginY_ = 60;
};

} // namespace messaging
