/*
 * Draws one conversation as a row whose children are placed by hand, without a Qt layout. setBuddy
 * sets the geometry first and the contents after it, because the preview words are laid out to the
 * width the name column has been given; a resize runs the same two steps again.
 * layoutSubviewsWithMessages picks the message to show and fills the date, name, unread state and
 * preview from it. A filtering text takes effect at the next such call, so it has to be set before
 * setBuddy.
 */
#include "messaging/ui/BuddyViewCell.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/DateFormat.h"
#include "core/Transform.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/Keys.h"
#include "messaging/ui/ConversationViewCell.h"
#include "messaging/ui/MessagingImages.h"
#include "messaging/ui/PreviewWords.h"
#include "widgets/AvatarView.h"
#include "widgets/BadgeView.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace messaging {

namespace {

// The avatar covers x 5 to 45, which leaves 10 pixels before the texts at x 55.
constexpr int kAvatarSide = 40;

} // namespace

BuddyViewCell::BuddyViewCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BuddyCell"));
    setAttribute(Qt::WA_StyledBackground);
    // The row lies on the page's light linen: its texts are dark, the date and the preview in
    // the page's secondary colour. (the cell's own sheet wins over the list's white labels)
    const QString name = widgets::GUICustomizer::linenTextColor().name();
    const QString secondary = widgets::GUICustomizer::linenSecondaryTextColor().name();
    // Style sheets write the :: of a namespace as --, and the # selectors match the object names
    // set below, so renaming one of those loses its colour.
    setStyleSheet(
        QStringLiteral("messaging--BuddyViewCell{background: transparent;} QLabel#conversationName{color: %1;} "
                       "QLabel#conversationDate, #shortMessageView QLabel{color: %2;}")
            .arg(name, secondary));
    avatarView_ = new widgets::AvatarView(QRect(5, 5, kAvatarSide, kAvatarSide), this);
    avatarView_->setDefaultAvatar(MessagingImages::named(QStringLiteral("avatar_default_icon")));
    unread_ = new widgets::BadgeView(QString(), this);
    unread_->hide();
    // A long name ends in an ellipsis inside its column, the whole of it still read out.
    displayName_ = new widgets::ElidedLabel(this);
    displayName_->setObjectName(QStringLiteral("conversationName"));
    QFont nameFont = displayName_->font();
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    displayName_->setFont(nameFont);
    date_ = new QLabel(this);
    date_->setObjectName(QStringLiteral("conversationDate"));
    date_->setTextFormat(Qt::PlainText);
    date_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont dateFont = date_->font();
    dateFont.setPixelSize(13);
    date_->setFont(dateFont);
    lastMessage_ = new widgets::ImageView(this);
    lastMessage_->hide();
    shortMessageView_ = new QWidget(this);
    shortMessageView_->setObjectName(QStringLiteral("shortMessageView"));
    deleteButton_ = new QPushButton(widgets::localized("Delete"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteRow"));
    deleteButton_->setStyleSheet(QStringLiteral("background: rgb(200, 50, 50); color: white; border-radius: 4px;"));
    deleteButton_->hide();
    // The cell passes itself and not a row number, which it does not know and which changes as
    // rows above it go.
    connect(deleteButton_, &QPushButton::clicked, this, [this] { emit deleteRequested(this); });
    resize(320, kPhoneHeight);
}

BuddyViewCell::~BuddyViewCell() = default;

void BuddyViewCell::setBuddy(const ContactRef& buddy)
{
    buddy_ = buddy;
    layoutParts();
    layoutSubviewsWithMessages();
}

void BuddyViewCell::setDeletable(bool deletable)
{
    deleteButton_->setVisible(deletable);
    layoutParts();
}

void BuddyViewCell::resizeEvent(QResizeEvent*)
{
    layoutParts();
    if (buddy_)
        layoutSubviewsWithMessages();
}

// With w = 320 on a phone and no delete button, the name gets 320 - 55 - 110 - 10 + 10 = 155
// pixels and the date starts at 195 * 320 / 320 = 195. With the button, right is 70, the name
// shrinks to 95 and the date moves to 195 - 10 - 60 = 125, ending at 240, before the button at
// 254. The max calls keep both widths positive in a very narrow row.
void BuddyViewCell::layoutParts()
{
    const int w = width();
    const bool tablet = widgets::Environment::isTablet();
    const int right = deleteButton_->isVisible() ? 70 : 10;
    displayName_->setGeometry(55, 4, std::max(40, w - 55 - 110 - right + 10), 22);
    // The date stands at its place, moved aside while the delete button shows.
    const int dateX = (tablet ? 610 : 195) * w / (tablet ? 768 : 320);
    date_->setGeometry(deleteButton_->isVisible() ? dateX - (tablet ? 25 : 10) - 60 : dateX, 4,
                       std::max(60, w - dateX - 10), 20);
    shortMessageView_->setGeometry(55, 27, displayName_->width(), 20);
    deleteButton_->setGeometry(w - 66, (height() - 28) / 2, 60, 28);
}

// shaking_ is a QPointer that turns null once the stopped animation has deleted itself, hence the
// test before the state is read.
bool BuddyViewCell::isShaking() const { return shaking_ && shaking_->state() == QAbstractAnimation::Running; }

QStringList BuddyViewCell::previewTexts() const
{
    QStringList texts;
    // An emoticon is told by its property and gives its code; a word is a plain label. Other
    // widgets are skipped.
    for (QWidget* view : messageElements_) {
        if (const QVariant code = view->property("emoticon"); code.isValid())
            texts << code.toString();
        else if (auto* label = qobject_cast<QLabel*>(view))
            texts << label->text();
    }
    return texts;
}

void BuddyViewCell::repositionStateAndUnread()
{
    unread_->resize(unread_->wantedSize());
    // Centres the badge on the avatar's right edge: a badge 20 wide starts at 5 + 40 - 10 = 35.
    unread_->move(avatarView_->x() + avatarView_->width() - unread_->width() / 2, 0);
    unread_->raise();
}

void BuddyViewCell::layoutSubviewsWithMessages()
{
    if (!buddy_)
        return;
    shown_ = filteringText_.isEmpty() ? buddy_->latestMessage()
                                      : buddy_->messages()->findMessageContainingText(filteringText_);
    // A filtering text without a match falls back to the latest message, so the row still gets a
    // date and a preview.
    if (!shown_)
        shown_ = buddy_->latestMessage();
    date_->setText(shown_ ? core::DateFormat::niceFormat(QDateTime::fromSecsSinceEpoch(qint64(shown_->time())))
                          : QString());
    date_->show();
    QString name;
    // The shared name transformer is optional, and an empty answer from it gives way to the
    // contact's own name.
    if (core::Transform::hasTransformer(calling::kCommonDisplayName))
        name = core::Transform::transform(core::ref(buddy_), calling::kCommonDisplayName).toString();
    displayName_->setFullText(name.isEmpty() ? buddy_->displayName() : name);
    showUnread();

    const QString preview = showAttachment(shown_ ? shown_->text() : QString());
    // An attachment leaves preview empty, so no words are laid out beside its picture.
    qDeleteAll(messageElements_);
    messageElements_.clear();
    if (!lastMessage_->isVisible() && !preview.isEmpty())
        messageElements_
            = layOutPreviewWords(preview, shortMessageView_, BubbleLayout::font(16), displayName_->width(), 16);
    shortMessageView_->setGeometry(displayName_->x(), shortMessageView_->y(), displayName_->width(),
                                   shortMessageView_->height());
}

void BuddyViewCell::showUnread()
{
    if (buddy_->hasUnreadMessages()) {
        // This runs at every layout, and a second animation over a running one would move the same
        // avatar twice.
        if (!isShaking())
            startShaking();
        unread_->setBadgeText(QString::number(buddy_->countOfUnreadMessages()));
        unread_->show();
    } else {
        if (shaking_)
            shaking_->stop();
        // The stop can catch the avatar a pixel off its place.
        avatarView_->move(5, 5);
        unread_->hide();
    }
    repositionStateAndUnread();
}

void BuddyViewCell::startShaking()
{
    auto* animation = new QPropertyAnimation(avatarView_, "pos", avatarView_);
    animation->setObjectName(QStringLiteral("shaking_new_message"));
    const QPoint at(5, 5);
    animation->setDuration(260);
    // x runs 4, 6, 4 in 260 ms; start and end agree, so the endless loop has no jump.
    animation->setKeyValueAt(0, at + QPoint(-1, 0));
    animation->setKeyValueAt(0.5, at + QPoint(1, 0));
    animation->setKeyValueAt(1, at + QPoint(-1, 0));
    animation->setLoopCount(-1);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    shaking_ = animation;
}

QString BuddyViewCell::showAttachment(const QString& text)
{
    // The picture of the message shown before has to go first, since the new message may be plain
    // text.
    lastMessage_->setImage({});
    lastMessage_->hide();
    if (!AttachmentHelper::isThisAttachment(text))
        return text;
    // An attachment shows as its picture, and only where attachments are handled at all.
    if (!core::Askable::keyRegistered(messaging::kAttachmentsMgrInstance))
        return {};
    const QString iconName = MessagingImages::attachmentIconName(AttachmentHelper::attachmentType(text));
    QImage picture = AttachmentHelper::thumbnail(text);
    if (picture.isNull())
        picture = MessagingImages::named(iconName);
    lastMessage_->setImage(picture);
    lastMessage_->setProperty("imageName",
                              AttachmentHelper::hasThumbnail(text) ? QStringLiteral("thumbnail") : iconName);
    // The square takes the height of the preview line: 20 pixels, from y 24 to 44, inside a phone
    // row of 50.
    const int side = shortMessageView_->height();
    lastMessage_->setGeometry(displayName_->x(), shortMessageView_->y() - 3, side, side);
    lastMessage_->show();
    return {};
}

} // namespace messaging
