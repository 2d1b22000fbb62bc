/*
 * Draws the bubble of a message that carries a file, on top of what the base cell lays out.
 * setMessage picks the picture first and then hands the message to the base class, whose layout
 * pass comes back through layoutMessages. There the base places balloon, time and avatar, its text
 * views are thrown away, and the thumbnail, one button and the progress bar take their place. The
 * thumbnail is the anchor: button and bar read its geometry, so it has to be placed before them.
 * Taps go to the delegate with the message held at that moment.
 */
#include "messaging/ui/ConversationViewAttachmentCell.h"

#include "messaging/AttachmentHelper.h"
#include "messaging/SipSimpleSms.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/MessagingImages.h"
#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"

#include <QFontMetricsF>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace messaging {

namespace {

// The button starts hidden, and layoutMessages shows the one that buttonFor picks. The icon size
// equals the fixed size, so the picture fills the whole button.
QPushButton* makeButton(const QString& image, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(33, 33);
    button->setIcon(QPixmap::fromImage(MessagingImages::named(image)));
    button->setIconSize(QSize(33, 33));
    button->setFlat(true);
    button->hide();
    return button;
}

QString iconFor(int type)
{
    if (type == 1)
        return QStringLiteral("video_icon.png");
    if (type == 2)
        return QStringLiteral("microphone_on_icon.png");
    return QStringLiteral("file_icon.png");
}

} // namespace

ConversationViewAttachmentCell::ConversationViewAttachmentCell(const QString& reuseIdentifier, QWidget* parent)
    : ConversationViewCell(reuseIdentifier, parent)
{
    thumbnail_ = new widgets::ImageView(contentView_);
    thumbnail_->setObjectName(QStringLiteral("thumbnail"));
    progress_ = new QProgressBar(contentView_);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(8);
    progress_->setStyleSheet(QStringLiteral("QProgressBar{border:0;border-radius:4px;background:#d8dce4}"
                                            "QProgressBar::chunk{border-radius:4px;background:#3c6ec8}"));
    downloadButton_ = makeButton(QStringLiteral("arrow_down_icon.png"), contentView_);
    viewButton_ = makeButton(QStringLiteral("eye_icon.png"), contentView_);
    retryButton_ = makeButton(QStringLiteral("arrow_left_icon.png"), contentView_);
    // delegate_ and message_ are read when the click comes, not when the connection is made. The
    // delegate may therefore be set after construction, and a reused cell reports the message it
    // shows now. The delegate is a plain pointer that the cell does not own.
    connect(downloadButton_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->downloadButtonTapped(message_);
    });
    connect(viewButton_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->viewButtonTapped(message_);
    });
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->retryButtonTapped(message_);
    });
}

// The picture must be settled before the base call at the end, because that call lays the cell out
// at once and instanceThumbSize reads hasPicture_ and picture_. A thumbnail that is announced but
// comes back null falls back to the icon of the file's kind. A null message gives an empty
// reference.
void ConversationViewAttachmentCell::setMessage(const std::shared_ptr<QObject>& message)
{
    const QString reference = message ? message->property("text").toString() : QString();
    hasPicture_ = AttachmentHelper::hasThumbnail(reference);
    picture_ = hasPicture_ ? AttachmentHelper::thumbnail(reference) : QImage();
    if (picture_.isNull()) {
        hasPicture_ = false;
        picture_ = MessagingImages::named(iconFor(AttachmentHelper::attachmentType(reference)));
    }
    static_cast<widgets::ImageView*>(thumbnail_)->setImage(picture_);
    thumbnail_->setProperty(
        "imageName", hasPicture_ ? QStringLiteral("thumbnail") : iconFor(AttachmentHelper::attachmentType(reference)));
    ConversationViewCell::setMessage(message);
}

QSizeF ConversationViewAttachmentCell::thumbSize(const QString& text)
{
    return AttachmentHelper::hasThumbnail(text) ? QSizeF(64, 64) : QSizeF(32, 32);
}

// Keeps the picture's proportions at a fixed height of 64: a 200 x 100 picture gets 128 x 64. An
// icon gets 32 x 32, and so does a picture without height, which also keeps the division from
// dividing by zero.
QSizeF ConversationViewAttachmentCell::instanceThumbSize() const
{
    if (!hasPicture_ || picture_.height() <= 0)
        return {32, 32};
    return {64.0 * picture_.width() / picture_.height(), 64};
}

// Works from the reference alone, without a cell, so a thumbnail counts as 64 x 64 whatever its
// proportions. With one, the row is at least 64 + 55 + 12 = 131 wide and 64 + 16 = 80 high; with
// an icon, at least 99 and 48.
QSizeF ConversationViewAttachmentCell::calcSize(const QString& text)
{
    const double line = widgets::Environment::isTablet() ? 755 : 307;
    const QSizeF thumb = thumbSize(text);
    // The caption under the thumbnail is always empty.
    const QFontMetricsF metrics(BubbleLayout::font(14));
    const QRectF caption
        = metrics.boundingRect(QRectF(0, 0, line - 35 - 20 - thumb.width() - 12, 1e6), Qt::TextWordWrap, QString());
    return {caption.width() + thumb.width() + 55 + 12, std::max(caption.height(), thumb.height()) + 16};
}

ConversationViewAttachmentCell::Button ConversationViewAttachmentCell::buttonFor(bool incoming, int transferState,
                                                                                 bool fileStored, bool outgoingFailed)
{
    if (incoming) {
        // A file still arriving is only part of itself: no View until it is whole, the progress
        // bar meanwhile. Transfer state 4 is "failed or not started": what a failed download left
        // is no file to view either, and the user can fetch it again.
        if (!fileStored)
            return Button::Download;
        if (transferState == 1 || transferState == 2)
            return Button::None;
        return transferState == 4 ? Button::Download : Button::View;
    }
    // Failure is tested before storage: the sender's file is often still there, yet Retry has to
    // win over View.
    if (outgoingFailed)
        return Button::Retry;
    return fileStored ? Button::View : Button::None;
}

bool ConversationViewAttachmentCell::viewButtonEnabled() const { return viewButton_->isEnabled(); }

// Neither setMessage nor a layout touches this state, so it stays with the cell when another
// message is shown in it.
void ConversationViewAttachmentCell::setViewButtonEnabled(bool enabled) { viewButton_->setEnabled(enabled); }

void ConversationViewAttachmentCell::layoutMessages(bool incoming)
{
    const QSizeF thumb = instanceThumbSize();
    const QString reference = text();
    const auto data = SmsUIData::smsUiDataFor(message_.get());
    // A size too small for the thumbnail, such as one not measured yet, is computed here, because
    // measuresItself keeps the base class from doing it. The base layout below takes the balloon's
    // height from it, so this comes first.
    if (data->cellSize.width() < thumb.width() || data->cellSize.height() < thumb.height()) {
        data->cellSize = calcSize(reference);
        if (delegate_)
            delegate_->cellSizeChanged(message_);
    }
    if (incoming)
        ConversationViewCell::layoutInMessages();
    else
        ConversationViewCell::layoutOutMessages();
    // The base layout has just built labels from the raw reference text, so they can only be
    // removed after it.
    removeTextViews();
    thumbnail_->setGeometry(incoming ? 75 : 40, 8, int(thumb.width()), int(thumb.height()));
    thumbnail_->raise();
    for (QPushButton* button : {downloadButton_, viewButton_, retryButton_})
        button->hide();
    int state = 4;
    int type = 3;
    QDateTime date;
    float progress = 0;
    AttachmentHelper::describe(reference, &state, &type, &date, &progress);
    const bool stored = !AttachmentHelper::filePath(reference, false).toString().isEmpty();
    const bool failed = message_->property("type").toInt() == ssstOutcomingSMS
        && message_->property("transportState").toInt() == ssstrFailed;
    const Button button = buttonFor(incoming, state, stored, failed);
    shown_ = Button::None;
    if (!(delegate_ && delegate_->tableViewIsEditing()) && button != Button::None) {
        QPushButton* chosen = button == Button::Download ? downloadButton_
            : button == Button::View                     ? viewButton_
                                                         : retryButton_;
        // QRect's right() and bottom() lie one pixel inside the edge, hence the + 1. An icon at
        // (75, 8) ends at x 107 and y 40, so the button goes to (112, 7), five pixels to the right
        // with the bottoms level.
        chosen->move(thumbnail_->geometry().right() + 1 + 5, thumbnail_->geometry().bottom() + 1 - chosen->height());
        chosen->show();
        chosen->raise();
        shown_ = button;
    }
    // The cast cuts off the fraction: 0.9996 becomes 999, so manageProgress does not take the
    // transfer for finished before it really reaches 1.
    progress_->setValue(int(progress * 1000));
    manageProgress(incoming, button != Button::None);
}

void ConversationViewAttachmentCell::manageProgress(bool incoming, bool hasButton)
{
    const float p = progress_->value() / 1000.0f;
    progress_->setVisible(!hasButton);
    if (p < 1) {
        const int x = thumbnail_->geometry().right() + 1 + 10;
        const int y = thumbnail_->y() + (incoming ? 10 : 5);
        // In an incoming cell 307 wide with a 32-pixel icon, x is 117 and the bar gets 307 - 117 -
        // 20 = 170. The lower bound of 0 covers a thumbnail that leaves no room.
        progress_->setGeometry(x, y, std::max(0, width() - x - (incoming ? 20 : 50)), progress_->height());
        progress_->show();
        progress_->raise();
        fading_ = false;
        return;
    }
    // Layouts can repeat while the bar waits to go; fading_ keeps each of them from starting
    // another timer.
    if (fading_ || !progress_->isVisible())
        return;
    // A finished transfer leaves its bar on screen for a second.
    fading_ = true;
    // The bar is the timer's context object, so the callback is dropped if the bar is destroyed
    // first. Even with a delay of 0 it runs from the event loop, after this layout has returned.
    QTimer::singleShot(widgets::Environment::animationDuration() > 0 ? 1300 : 0, progress_, [this] {
        progress_->hide();
        fading_ = false;
    });
}

} // namespace messaging
