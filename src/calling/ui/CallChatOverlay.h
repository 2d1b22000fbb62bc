#pragma once
// The in-call chat over the call screen: the front call's messages and the composer, shown from
// the messages button and gone at a touch beside them; each call's messages and unread counts;
// the attachment menu with its gallery (a file dialog stands in for the platform's picker).
#include "calling/ui/CallViewMessageManager.h"
#include "widgets/AnimatedSideMenu.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

namespace calling {
class InCallMessaging;
} // namespace calling

namespace widgets {
class ConversationTableView;
class MessageBar;
} // namespace widgets

namespace calling_ui {

struct CallScreenParts;

class CallChatOverlay : public QObject {
    Q_OBJECT
public:
    explicit CallChatOverlay(CallScreenParts& parts);

    void setMessaging(const std::shared_ptr<calling::InCallMessaging>& store);
    void newMessage(const QVariant& message, int callId);
    void newOutgoingMessage(const QVariant& message, int callId);
    void messagesUpdated();
    int unreadOf(int callId) const;

    void showMessagesIfNeed();
    void hideMessagesIfNeed();
    bool messagesShown() const { return mcv != nullptr; }
    void sendButtonPressed();
    void messagesButtonPressed();
    void attachmentsButtonPressed();
    void createAttachmentMenu();
    void showGallery();
    void imagePickerControllerDidFinishPickingMediaWithInfo(const QVariantMap& info);
    // Every call gone: the chat and the attachment menu close.
    void callsEnded();

    CallViewMessageManager& messagesManager() { return mMessages; }
    widgets::MessageBar* composer() const { return composerBar; }
    widgets::ConversationTableView* messagesView() const { return messagesList; }
    widgets::AnimatedSideMenu* attachmentMenu() const { return newAtachmentMenu; }
    QWidget* galleryPicker() const { return picker; }

    // A touch beside the messages closes them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CallScreenParts& parts;
    CallViewMessageManager mMessages;
    std::shared_ptr<calling::InCallMessaging> messaging;
    QPointer<QWidget> mcv;
    widgets::MessageBar* composerBar = nullptr;
    widgets::ConversationTableView* messagesList = nullptr;
    std::optional<QString> lastNotSentText;
    QPointer<widgets::AnimatedSideMenu> newAtachmentMenu;
    QPointer<QWidget> picker;
};

} // namespace calling_ui
