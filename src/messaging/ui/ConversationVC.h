#pragma once
// The conversation screen: the history of one party above the composer. It is also the screen
// of a new message (the recipient bar shown, no conversation yet) that becomes the last
// recipient's conversation at its first send, the screen that forwards messages and closes after
// its send, and the screen opened from a search hit. Sending, retrying, the ring menu on a
// message, edit-mode delete and forward, clearing and calling the party are here; the group
// screens derive from it. Store callbacks may come on any thread; they are posted to the GUI
// thread before any view is touched.
#include "messaging/AttachmentsMgr.h"
#include "messaging/GroupChatContact.h"
#include "messaging/SMSContact.h"
#include "messaging/ui/ConversationViewAttachmentCell.h"
#include "messaging/ui/MessageComposerView.h"
#include "messaging/ui/SMSListDatasource.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace widgets {
class AnimatedSideMenu;
class ConversationTableView;
class ImageView;
class PopupWrappingView;
class AudioRecorderViewController;
class PickerController;
} // namespace widgets

namespace messaging {

class SipSimpleMsgManager;

class ConversationVC : public QWidget, public MessageComposerViewDelegate, public AttachmentCellProtocol {
    Q_OBJECT
public:
    // Ring-menu entries of a message, in menu order.
    enum class MessageAction { Copy, Forward, Retry, Delete };
    static constexpr double kPullThreshold = -60;
    static constexpr int kLoadTimeoutMs = 20000;

    explicit ConversationVC(QWidget* parent = nullptr);
    ~ConversationVC() override;

    // Opening.
    void setConversationFor(const QString& number, const QString& displayName);
    virtual void setSmsContact(const ContactRef& contact);
    ContactRef smsContact() const { return smsContact_; }
    void setNewMessageMode(bool on);
    bool newMessageMode() const { return newMessageMode_; }
    void newMessage(const QString& text, const QString& number);
    void addDestinationNumber(const QString& number) { newMessage(QString(), number); }
    void setSearching(bool on) { searching_ = on; }
    bool searching() const { return searching_; }
    void setRowToScroll(qint64 row) { rowToScroll_ = row; }
    void setForwarding(bool on) { forwarding_ = on; }
    bool forwarding() const { return forwarding_; }
    void setLoadHistory(bool on);
    int smsDialect() const { return smsDialect_; }
    qint64 indexOfMessage(const QObject* message) const;

    // Display.
    void refreshView(bool scrollToEnd);
    void refreshViewAndScrollToEnd(bool scroll, bool animated);
    void scrollToLastMessageAnimated(bool animated);
    void refreshAfterLoadMore();
    // At the bottom of a window that older pages pushed away from the newest messages: the next
    // newer page joins it below what the user sees.
    void loadNewerAtBottom();
    bool isMoreDataFromOfflineHistory() const;
    QString title() const;

    // Paging: the list pulled to `offsetY` (negative above the first row) while dragging, then
    // released.
    void scrollViewDidScroll(double offsetY, bool dragging);
    void scrollViewDidEndDragging(double offsetY);
    QString loadMoreText() const;
    bool isLoading() const { return isLoading_; }
    bool loadMoreHeaderShown() const;

    // Sending and actions.
    void sendButtonPressed() override;
    void hideMenus() override;
    void retryButtonTapped(const std::shared_ptr<QObject>& message) override;
    void downloadButtonTapped(const std::shared_ptr<QObject>& message) override;
    void viewButtonTapped(const std::shared_ptr<QObject>& message) override;
    bool tableViewIsEditing() const override;
    void cellSizeChanged(const std::shared_ptr<QObject>& message) override;
    void forwardButtonTapped(const std::shared_ptr<QObject>& message);
    static QList<MessageAction> ringMenuActions(bool isAttachment, bool fileOnDevice, bool outgoing,
                                                int transportState);
    QList<MessageAction> ringMenuActionsFor(const std::shared_ptr<QObject>& message) const;
    // A tap on the list at a point of its viewport: opens or closes the ring menu of a row.
    void handleLongPress(QPoint pointInList);
    QMenu* ringMenu() const { return ringMenu_; }
    qint64 ringMenuRow() const { return longTapRow_; }
    void closeRingMenu();
    void runMessageAction(MessageAction action);
    void showEditMenu();
    widgets::AnimatedSideMenu* editMenu() const { return editMenu_; }
    void enterEditMode();
    void leaveEditMode();
    bool isEditing() const;
    void toggleRow(qint64 row);
    void onDelete();
    void onForward();
    void onClearAll();
    void clearAll();
    void onAudioCall() { onCall(false); }
    void onVideoCall() { onCall(true); }
    void onCall(bool video);

    MessageComposerView* messageComposerView() const { return composer_; }
    widgets::ConversationTableView* messagesTableView() const { return table_; }
    SMSListDatasource* datasource() const { return datasource_.get(); }
    // The open screen that receives the attachment transfers of its conversation.
    virtual std::shared_ptr<AttachmentDelegate> transferObserver() const;

    // A group as the conversation: its rows in the group list source, and the closed look (no
    // message bar) while the group is not active. The group screens derive from this screen and
    // replace appearing, sending, the top bar and the transfer callbacks.
    void setGroupConversation(const GroupChatContactRef& group);
    GroupChatContactRef groupConversation() const { return group_; }
    void setViewsForClosedChat();
    bool closedChatLook() const { return closedLook_; }

    // Called on any thread by the store.
    void onNewSipSimpleSms(const SmsRef& sms);
    // Arrivals of one batch: one refresh.
    void onNewSipSimpleSmses(const QList<SmsRef>& batch);
    void onUpdateSipSimpleSms(const SmsRef& sms);

    // Attachments (ConversationVCAttachments.cpp): the attachment button and its menu, the
    // pickers and the voice-note recorder, sending, the waiting attachment of a new message, the
    // viewers and the transfers of this conversation.
    void createAttachmentMenu();
    void showAttachmentMenu();
    // False when the default account leaves one of its attachment keys empty.
    static bool attachmentsOffered();
    QPushButton* attachmentButton() const { return attachmentButton_; }
    widgets::AnimatedSideMenu* attachmentMenu() const;
    void showGallery();
    void showPhotoRecorder();
    void showVideoRecorder();
    void showVoiceRecorder();
    void sendAttachmentToContact(const ContactRef& contact, const QUrl& url, int type);
    void blockTextView(bool block);
    void removeAttachment();
    void showImage(const QImage& picture);
    void showImageWithPath(const QString& path);
    void showMovieWithPath(const QString& path);
    void showSoundWithPath(const QString& path);
    // A received file that is none of the three kinds: never shown here; after the user agrees
    // it goes to the desktop's handler.
    void offerExternalOpen(const QString& path);
    // The popup open now (viewer, recorder, camera), or null.
    widgets::PopupWrappingView* popup() const;
    widgets::AudioRecorderViewController* audioRecorder() const;
    widgets::PickerController* pickerController() const;
    void onPopupWrappingViewCloseButton(QWidget* popup);
    // The image view of a picture in its popup, not yet presented (also for the screenshots).
    widgets::PopupWrappingView* imagePopup(const QImage& picture);
    // On the GUI thread.
    void attachmentTransferDone(qint64 transferId);
    void attachmentTransferFailed(qint64 transferId);
    void attachmentTransfer(qint64 transferId, float progress);
    void messageBarSizeChanged(QWidget* bar) override;

signals:
    // A screen this one opened (a forward) or is about to close for.
    void screenPushed(QWidget* screen);
    void closeRequested();
    // A transfer of this conversation changed the row of its message.
    void attachmentRowReloaded(qint64 transferId, qint64 row);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Screens of later folders open a new message to a number by the property "conversationFor".
    bool event(QEvent* event) override;
    virtual void viewWillAppear();
    virtual void viewWillDisappear();
    // Whether a message went out.
    bool handleSendAsNewMessage();
    void pushScreen(QWidget* screen);
    void closeScreen();
    void createEditMenu();
    std::shared_ptr<SipSimpleMsgManager> store() const;
    void afterRemoval();
    virtual void setTopBarButtons();
    bool appeared() const { return visible_; }

    ContactRef smsContact_;
    std::unique_ptr<SMSListDatasource> datasource_;
    MessageComposerView* composer_ = nullptr;
    widgets::ConversationTableView* table_ = nullptr;

private:
    class Link;
    class Attachments;
    void placeAttachmentMenu();
    void addMenuButton(widgets::AnimatedSideMenu* menu, const char* image, const char* name,
                       void (ConversationVC::*action)());
    void reloadTransferRow(qint64 transferId, int kind);
    // An outgoing message to this conversation's party or an incoming one from it.
    bool belongsHere(const SmsRef& sms) const;
    void placeHeader();
    void flipArrow(bool turned);
    void endLoading();

    QLabel* labelLoadMore_ = nullptr;
    widgets::ImageView* imageViewLoadMore_ = nullptr;
    QLabel* spinner_ = nullptr;
    QPushButton* attachmentButton_ = nullptr;
    Attachments* attachments_ = nullptr;
    widgets::AnimatedSideMenu* editMenu_ = nullptr;
    QPointer<QMenu> ringMenu_;
    std::shared_ptr<Link> link_;
    qint64 longTapRow_ = -1;
    qint64 rowToScroll_ = 0;
    int smsDialect_ = 0;
    quint64 loadGeneration_ = 0;
    bool pushToLoad_ = false;
    bool isLoading_ = false;
    bool newerQueued_ = false;
    bool arrowTurned_ = false;
    bool loadHistory_ = true;
    bool forwarding_ = false;
    bool searching_ = false;
    bool newMessageMode_ = false;
    bool visible_ = false;
    bool dragging_ = false;
    GroupChatContactRef group_;
    bool closedLook_ = false;
    QPoint dragStart_;
    int dragStartValue_ = 0;
};

} // namespace messaging
