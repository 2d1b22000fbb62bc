/*
 * Runs the text chat and the picture menu laid over the call panels. Incoming and outgoing
 * messages are collected in one model, which feeds the list while the chat is open and the unread
 * badges while it is not. What the user sends or picks goes to the delegate under the id of the
 * front call. The chat's widgets exist only while it is shown; the unsent text outlives them.
 */
#include "calling/ui/CallChatOverlay.h"

#include "calling/CallViewManager.h"
#include "calling/ui/CallControls.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/CallScreenParts.h"
#include "calling/ui/CallViewManager.h"
#include "core/GuiThread.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/ConversationTableView.h"
#include "widgets/MessageBar.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SmileyPicker.h"

#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace calling_ui {

CallChatOverlay::CallChatOverlay(CallScreenParts& parts)
    : parts(parts)
{
}

// Messages created from now on carry this store; those already in the model keep the one they were
// made with.
void CallChatOverlay::setMessaging(const std::shared_ptr<calling::InCallMessaging>& store) { messaging = store; }

int CallChatOverlay::unreadOf(int callId) const
{
    const auto item = parts.callItemForId(callId);
    return item ? item->unread : 0;
}

// Three outcomes for a known call: behind the front one, or in front with the chat closed, its
// badge shows the new count; in front with the chat open, everything is marked read and the badge
// goes to 0. A message for an unknown call is stored without a badge.
void CallChatOverlay::newMessage(const QVariant& message, int callId)
{
    core::assertGuiThread("CallViewManager::newMessage");
    // Added before counting, so the number below already includes this message.
    mMessages.addMessage(std::make_shared<CallViewMessage>(message, callId, messaging));
    const int unread = mMessages.unReadMessagesCountForCall(callId);
    const auto item = parts.callItemForId(callId);
    if (item && item != parts.frontCall) {
        item->unread = unread;
        item->view->setUnreadMessages(unread);
        return;
    }
    if (item && messagesShown()) {
        QPointer<QObject> guard(this);
        // The reload waits for the event loop, and the chat may have been closed by then, hence
        // the second look at messagesShown(). By that time the messages are also marked as read.
        QMetaObject::invokeMethod(
            this,
            [this, guard] {
                if (guard && messagesShown())
                    mMessages.reload(messagesList);
            },
            Qt::QueuedConnection);
        mMessages.makeMessagesReadForCallId(callId);
        item->unread = 0;
        item->view->setUnreadMessages(0);
    } else if (item) {
        item->unread = unread;
        item->view->setUnreadMessages(unread);
    }
    QMetaObject::invokeMethod(
        this, [this] { parts.controls->calculateButtons(); }, Qt::QueuedConnection);
}

void CallChatOverlay::newOutgoingMessage(const QVariant& message, int callId)
{
    // Under the call it was sent on: the front call may have changed since.
    auto sent = std::make_shared<CallViewMessage>(message, callId, messaging);
    // Read at once only if the open list belongs to the call it was sent on. The list is not
    // reloaded here; messagesUpdated does that.
    if (messagesShown() && callId == mMessages.actualCallId())
        sent->setRead(true);
    mMessages.addMessage(sent);
}

void CallChatOverlay::messagesUpdated()
{
    core::assertGuiThread("CallViewManager::messagesUpdated");
    if (messagesShown())
        mMessages.reload(messagesList);
}

void CallChatOverlay::messagesButtonPressed()
{
    parts.controls->animateHideMore();
    if (newAtachmentMenu)
        newAtachmentMenu->show(false);
    if (messagesShown())
        hideMessagesIfNeed();
    else
        showMessagesIfNeed();
}

// Builds the chat afresh over the whole root for the front call; without a front call, or when
// already open, it does nothing.
void CallChatOverlay::showMessagesIfNeed()
{
    if (messagesShown() || !parts.frontCall)
        return;
    parts.manager.view();
    const QRect bounds = parts.root->rect();
    mcv = new QWidget(parts.root);
    mcv->setObjectName(QStringLiteral("inCallMessages"));
    mcv->setGeometry(bounds);
    // A light veil keeps the bubbles readable over the panels.
    mcv->setAttribute(Qt::WA_StyledBackground);
    mcv->setStyleSheet(QStringLiteral("#inCallMessages { background: rgba(0,0,0,110); }"));
    messagesList = new widgets::ConversationTableView(mcv);
    messagesList->setObjectName(QStringLiteral("messagesView"));
    // At a height of 600 the list covers 20 to 555, and the bar is then moved to 544, overlapping
    // the list's last 11 points.
    messagesList->setGeometry(0, 20, bounds.width(), bounds.height() - 45 - 20);
    messagesList->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; border: none; }"));
    messagesList->setShowGrid(false);
    messagesList->horizontalHeader()->hide();
    messagesList->verticalHeader()->hide();
    messagesList->horizontalHeader()->setStretchLastSection(true);
    messagesList->setSelectionMode(QAbstractItemView::NoSelection);
    mcv->installEventFilter(this);
    composerBar = new widgets::MessageBar(QRect(0, bounds.height() - 45, bounds.width(), 45), mcv);
    composerBar->setObjectName(QStringLiteral("composer"));
    composerBar->loadFromNib();
    // The bar sits 11 points higher than the composer's own place.
    composerBar->move(0, std::max(20, bounds.height() - 45 - 11));
    connect(composerBar->sendButton(), &QPushButton::clicked, this, [this] { sendButtonPressed(); });
    // The bubbles show the codes as the bar does, with the pictures of the bar's picker.
    mMessages.setSmileys(widgets::offerSmileys(composerBar, mcv));
    // hideMessagesIfNeed clears composerBar while the widget still awaits deletion, so a late text
    // change has to find it null.
    connect(composerBar->textView(), &QPlainTextEdit::textChanged, this, [this] {
        if (composerBar)
            composerBar->sendButton()->setEnabled(!composerBar->textView()->toPlainText().isEmpty());
    });
    const int id = parts.frontCall->view->callId();
    // Old read messages are removed before the unread ones are marked. The other way round,
    // messages the user has not seen yet would already count as read during the clean-out.
    mMessages.removeReadAndOldMessagesForCallId(id);
    mMessages.makeMessagesReadForCallId(id);
    mMessages.setActualCallId(id);
    parts.controls->calculateButtons();
    parts.frontCall->unread = 0;
    parts.frontCall->view->setUnreadMessages(0);
    composerBar->textView()->setPlainText(lastNotSentText.value_or(QString()));
    // Set outright, so the button's first state does not depend on textChanged firing for the
    // restored text.
    composerBar->sendButton()->setEnabled(!composerBar->textView()->toPlainText().isEmpty());
    mcv->show();
    mcv->raise();
    mMessages.reload(messagesList);
}

void CallChatOverlay::hideMessagesIfNeed()
{
    if (!messagesShown())
        return;
    // Text left in the bar is kept for the next opening; an empty bar forgets the earlier draft.
    const QString text = composerBar ? composerBar->textView()->text() : QString();
    if (text.isEmpty())
        lastNotSentText.reset();
    else
        lastNotSentText = text;
    if (composerBar)
        composerBar->textView()->clearFocus();
    // The members are cleared before the widget is hidden, so anything triggered by the hiding no
    // longer meets a half-closed chat. Deletion is deferred because this can run inside a click on
    // the send button or on the veil itself.
    QWidget* gone = mcv;
    mcv = nullptr;
    composerBar = nullptr;
    messagesList = nullptr;
    gone->hide();
    gone->deleteLater();
}

// Closes the chat whether or not anything was sent. Without a front call or a delegate the text
// stays in the bar and so becomes the draft.
void CallChatOverlay::sendButtonPressed()
{
    const QString text = composerBar ? composerBar->textView()->text() : QString();
    if (!text.isEmpty() && parts.frontCall && parts.delegate()) {
        parts.delegate()->sendMessage(text, parts.frontCall->view->callId());
        // Cleared before the chat closes; otherwise the sent text would be saved as a draft and
        // come back at the next opening.
        if (composerBar)
            composerBar->textView()->clear();
    }
    messagesButtonPressed();
}

void CallChatOverlay::createAttachmentMenu()
{
    if (!parts.root)
        return;
    delete newAtachmentMenu.data();
    // One bar height plus the menu's own 40 above the bottom bar: with the bar at 500 and 60 high,
    // the menu sits at 400.
    const int y = parts.controls->bottomBar()->y() - parts.controls->bottomBar()->height() - 40;
    auto* menu = new widgets::AnimatedSideMenu(QRect(0, y, 52, 40), parts.root);
    menu->setObjectName(QStringLiteral("attachmentMenu"));
    menu->setAnimationView(parts.root);
    menu->setDirection(1);
    // The menu takes seconds: 300 milliseconds become 0.3.
    menu->setAnimationDuration(CallViewManager::duration(300) / 1000.0);
    menu->setStyleSheet(QStringLiteral("background: rgb(110,40,140);"));
    auto* gallery = new QPushButton();
    gallery->setObjectName(QStringLiteral("galleryButton"));
    gallery->setAccessibleName(widgets::localized("Gallery"));
    gallery->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("pen_icon_white"))));
    connect(gallery, &QPushButton::clicked, this, [this] { showGallery(); });
    menu->addButton(gallery);
    // No camera on a desktop: the gallery is the only entry.
    menu->move(menu->x() - menu->width(), menu->y());
    // Closed, it waits hidden beside the window: a shown one would hand the keyboard focus to its
    // Gallery, out of sight, on the way from the call's panel to what is opened over the calls.
    menu->setShown(false);
    newAtachmentMenu = menu;
}

void CallChatOverlay::attachmentsButtonPressed()
{
    parts.controls->animateHideMore();
    // The chat gives way first, so the menu is never opened underneath it. The menu is built on
    // first use and toggled from then on.
    hideMessagesIfNeed();
    if (!newAtachmentMenu)
        createAttachmentMenu();
    if (newAtachmentMenu) {
        newAtachmentMenu->raise();
        // A duration of 0 means no animation at all, so the menu is told to switch at once.
        newAtachmentMenu->show(!newAtachmentMenu->isShown(), CallViewManager::duration(300) > 0);
    }
}

void CallChatOverlay::showGallery()
{
    if (newAtachmentMenu)
        newAtachmentMenu->show(false);
    // One picker at a time: while a dialog is held, a further press only closes the menu.
    if (picker)
        return;
    auto* dialog = new QFileDialog(parts.root, widgets::localized("Choose a picture"));
    dialog->setObjectName(QStringLiteral("galleryPicker"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // The path goes out as a file URL under the key the bridge reads; it turns away anything
        // that is not a local file.
        imagePickerControllerDidFinishPickingMediaWithInfo(
            {{QStringLiteral("UIImagePickerControllerMediaType"), QStringLiteral("public.image")},
             {QStringLiteral("UIImagePickerControllerReferenceURL"), QUrl::fromLocalFile(file)}});
    });
    picker = dialog;
    dialog->setGeometry(parts.root->rect().adjusted(15, 15, -15, -15));
    // Returns at once and does not block the calls; the choice arrives later through fileSelected.
    dialog->open();
}

void CallChatOverlay::imagePickerControllerDidFinishPickingMediaWithInfo(const QVariantMap& info)
{
    // The picture goes to the call in front at the moment of choosing, not the one in front when
    // the picker opened. With no call left it is dropped, and the picker still closes.
    if (parts.frontCall && parts.delegate())
        parts.delegate()->attachmentPickedToSend(info, parts.frontCall->view->callId(), picker);
    if (picker)
        picker->close();
}

void CallChatOverlay::callsEnded()
{
    hideMessagesIfNeed();
    // Closed without animation, as the screen it would slide over is going away.
    if (newAtachmentMenu)
        newAtachmentMenu->show(false, false);
}

bool CallChatOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Only a press on the veil itself closes the chat; presses the list or the bar handle do not
    // arrive here. Returning true ends the event, which matters as the veil has just been given up
    // for deletion.
    if (mcv && watched == mcv.data() && event->type() == QEvent::MouseButtonPress) {
        hideMessagesIfNeed();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace calling_ui
