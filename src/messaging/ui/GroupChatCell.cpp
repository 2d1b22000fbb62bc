/*
 * Draws one group chat row: an icon that shakes while messages are unread, the chat name, the date
 * and a preview of the last message. Nearly everything is derived again in
 * layoutSubviewsWithMessages, which runs on a new chat, a resize or a change of the editing state,
 * and does nothing until setChat has given a chat. It places the views from the right edge
 * inwards, fills the texts by the chat's state, then lets showPreviewWords replace the preview
 * label where plain text will not do. Avatar and contact notices only ask for a repaint.
 */
#include "messaging/ui/GroupChatCell.h"

#include "core/Askable.h"
#include "core/DateFormat.h"
#include "core/Format.h"
#include "core/GuiThread.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/GroupChatManager.h"
#include "messaging/Keys.h"
#include "messaging/ui/GroupChatAvatarChanges.h"
#include "messaging/ui/MessagingImages.h"
#include "messaging/ui/PreviewWords.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SquareStripe.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include <cmath>

namespace messaging {

namespace {

constexpr int kIconSide = 40;
constexpr int kNameX = 55;
constexpr int kLineHeight = 20;
const QColor kGrey = QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f);

// The group icon, drawn turned by the shake's current angle.
class TurningImage : public QWidget {
public:
    explicit TurningImage(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setImage(const QImage& value)
    {
        image = value;
        update();
    }
    void setAngle(double radians)
    {
        angle = radians;
        setProperty("rotation", radians);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // QPainter turns around the origin, so the centre is moved there first and back
        // afterwards; otherwise the icon would swing around its corner. rotate takes degrees: 0.1
        // radians becomes about 5.7.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle * 180.0 / M_PI);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.drawImage(rect(), image);
    }

private:
    QImage image;
    double angle = 0;
};

QLabel* plainLabel(QWidget* parent, const char* name)
{
    QLabel* label = widgets::plainLabel({}, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The cell's style sheet makes labels take their colour from the palette, so changing WindowText
// is what recolours them.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    label->setPalette(palette);
}

// Gives Friends (3) for three unread messages and the bare text for none.
QString withCount(const QString& text, qint64 unread)
{
    return unread > 0 ? text + QStringLiteral(" (%1)").arg(unread) : text;
}

} // namespace

GroupChatCell::GroupChatCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupChatCell"));
    setAttribute(Qt::WA_StyledBackground);
    // The labels take the colours the cell and the appearance object give them, over the strip.
    setStyleSheet(QStringLiteral("messaging--GroupChatCell{background: transparent;} "
                                 "QLabel{color: palette(window-text);}"));
    squareStripe_ = widgets::SquareStripe::withDefaultStyle(this);
    squareStripe_->setObjectName(QStringLiteral("squareStripe"));
    // The icon ends at x 45 and the text starts at 55, so the divider sits midway at 50.
    squareStripe_->setDividerPosition(kNameX - 5);
    squareStripe_->setShadowHeight(5);
    squareStripe_->setShadowHidden(true);
    squareStripe_->lower();
    auto* icon = new TurningImage(this);
    icon->setObjectName(QStringLiteral("imageGroupChat"));
    icon->setImage(MessagingImages::named(QStringLiteral("group_chat_small")));
    icon->setGeometry(5, 5, kIconSide, kIconSide);
    imageGroupChat_ = icon;
    nameLabel_ = plainLabel(this, "nameLabel");
    nameLabel_->setGeometry(kNameX, 5, 140, 22);
    dateLabel_ = plainLabel(this, "dateLabel");
    dateLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont dateFont = dateLabel_->font();
    dateFont.setPixelSize(12);
    dateLabel_->setFont(dateFont);
    contactsListLabel_ = plainLabel(this, "contactsListLabel");
    contactsListLabel_->setGeometry(kNameX, 27, 140, kLineHeight);
    lastMessageImage_ = new widgets::ImageView(this);
    lastMessageImage_->setObjectName(QStringLiteral("lastMessageImage"));
    lastMessageImage_->hide();
    noInfoIndicator_ = new widgets::ActivityIndicator(this);
    noInfoIndicator_->setObjectName(QStringLiteral("noInfoIndicator"));
    noInfoIndicator_->hide();
    deleteButton_ = new QPushButton(widgets::localized("Delete"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteRow"));
    deleteButton_->setStyleSheet(QStringLiteral("background: rgb(200, 50, 50); color: white; border-radius: 4px;"));
    deleteButton_->hide();
    connect(deleteButton_, &QPushButton::clicked, this, [this] { emit deleteRequested(this); });
    QPointer<GroupChatCell> self = this;
    avatarWatch_ = GroupChatAvatarChanges::watch(this, [self](const QUrl&) {
        if (self)
            self->update();
    });
    resize(320, kPhoneHeight);
}

GroupChatCell::~GroupChatCell() = default;

void GroupChatCell::setChat(const GroupChatContactRef& chat)
{
    chat_ = chat;
    layoutSubviewsWithMessages();
}

// The editing property drives the 10-pixel indent in the layout, while the button's visibility
// drives the space kept on the right.
void GroupChatCell::setDeletable(bool deletable)
{
    setProperty("editing", deletable);
    deleteButton_->setVisible(deletable);
    if (chat_)
        layoutSubviewsWithMessages();
}

void GroupChatCell::resizeEvent(QResizeEvent*)
{
    squareStripe_->setFrame(rect());
    if (chat_)
        layoutSubviewsWithMessages();
}

void GroupChatCell::redrawLater()
{
    core::postToScreen<GroupChatCell>(this, [](GroupChatCell* cell) { cell->update(); });
}

void GroupChatCell::avatarChanged() { redrawLater(); }

void GroupChatCell::contactUnsubscribedforSipLogin(const QString&) { redrawLater(); }

bool GroupChatCell::isShaking() const { return shaking_ && shaking_->state() == QAbstractAnimation::Running; }

// Does nothing while already running, so each layout pass can call it without the motion jumping
// back to its start.
void GroupChatCell::startShaking()
{
    if (isShaking())
        return;
    auto* animation = new QVariantAnimation(this);
    animation->setObjectName(QStringLiteral("shaking_new_message"));
    // There and back again, until it is removed.
    animation->setDuration(2 * kShakeDurationMs);
    // One loop goes from kShakeAngle to its opposite and back, each half taking kShakeDurationMs.
    // Start and end match, so the endless loop has no jump.
    animation->setKeyValueAt(0, kShakeAngle);
    animation->setKeyValueAt(0.5, -kShakeAngle);
    animation->setKeyValueAt(1, kShakeAngle);
    animation->setLoopCount(-1);
    auto* icon = static_cast<TurningImage*>(imageGroupChat_);
    connect(animation, &QVariantAnimation::valueChanged, icon,
            [icon](const QVariant& value) { icon->setAngle(value.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    shaking_ = animation;
}

void GroupChatCell::stopShaking()
{
    if (shaking_)
        shaking_->stop();
    // Set upright by hand, because a stopped animation leaves the icon at whatever tilt it had
    // reached.
    static_cast<TurningImage*>(imageGroupChat_)->setAngle(0);
}

// isHidden tells whether the picture itself was hidden, so the answer holds even before the cell
// is on screen, where isVisible would be false.
QString GroupChatCell::lastMessageImageName() const
{
    return lastMessageImage_->isHidden() ? QString() : lastMessageImage_->property("imageName").toString();
}

// Elides to the label's present width and font, so both must be set before the call. Cutting in
// the middle keeps the end in view, where withCount puts the unread count; the full text stays in
// nameText_ and the tooltip.
void GroupChatCell::setNameText(const QString& text)
{
    nameText_ = text;
    nameLabel_->setToolTip(widgets::plainToolTip(text));
    nameLabel_->setText(nameLabel_->fontMetrics().elidedText(text, Qt::ElideMiddle, nameLabel_->width()));
}

// The customizer goes first; size and weight are then set on whatever font it left, so its family
// is kept but not its size.
void GroupChatCell::styleName(bool bold)
{
    nameBold_ = bold;
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        if (bold)
            customizer->customizeLabelBold(nameLabel_);
        else
            customizer->customizeLabel(nameLabel_);
    }
    QFont font = nameLabel_->font();
    font.setPixelSize(15);
    font.setBold(bold);
    nameLabel_->setFont(font);
    QPalette palette = nameLabel_->palette();
    palette.setColor(QPalette::HighlightedText, Qt::white);
    nameLabel_->setPalette(palette);
}

// Tries the user's own login first, then the contact's sort name from the manager's provider. The
// name carried by the message is used when there is no manager, provider, contact or sort name.
QString GroupChatCell::senderNameFor(const GroupChatMessageRef& message) const
{
    if (!message)
        return {};
    if (GroupChatContact::isOwnLogin(message->fromWho()))
        return widgets::localized("group_chat_me");
    const auto groups = core::Askable::askFor(messaging::kGroupChatMgr);
    if (const auto provider = groups ? groups->provider() : nullptr) {
        const QVariant contact = provider->findContactWithLogin(GroupChatContact::userPartOf(message->fromWho()));
        if (!core::isEmptyValue(contact)) {
            const QString sort = provider->getSortName(contact);
            if (!sort.isEmpty())
                return sort;
        }
    }
    return message->displayName();
}

// Rebuilds the row from the chat, so it can run any number of times. Order matters: the date fixes
// the room left for the name, fonts are set before texts are measured, and the preview words need
// the final text, width and visibility of their label.
void GroupChatCell::layoutSubviewsWithMessages()
{
    if (!chat_)
        return;
    // May be null; the date is then empty and takes no width.
    const GroupChatMessageRef latest = chat_->latestMessage();
    const int w = width();
    const bool editing = property("editing").toBool();
    const int left = editing ? 10 : 0;

    // Date, right-aligned, sized to its text.
    dateLabel_->setText(
        latest ? core::DateFormat::niceFormat(QDateTime::fromMSecsSinceEpoch(qint64(latest->time() * 1000)))
               : QString());
    setTextColor(dateLabel_, kGrey);
    dateLabel_->show();
    const int dateWidth = dateLabel_->text().isEmpty() ? 0 : dateLabel_->sizeHint().width();
    // At width 320 the delete button covers x 254 to 314 and the date ends at 250; without the
    // button the date ends at 310.
    const int right = deleteButton_->isVisible() ? w - 70 : w - 10;
    deleteButton_->setGeometry(w - 66, (height() - 28) / 2, 60, 28);
    dateLabel_->setGeometry(right - dateWidth, 14, dateWidth, kLineHeight);

    imageGroupChat_->move(5 + left, 5);
    // At width 320, with a 60-pixel date and no editing, the date starts at 250 and the name gets
    // 250 - 55 - 5 = 190. The floor of 20 keeps a narrow cell from giving a negative width.
    nameLabel_->setGeometry(kNameX + left, 5, std::max(20, dateLabel_->x() - (kNameX + left) - 5), 22);
    styleName(false);

    if (chat_->hasUnreadMessages())
        startShaking();
    else
        stopShaking();

    // "Futura" where installed, else the general font.
    QFont second(QFontDatabase::hasFamily(QStringLiteral("Futura"))
                     ? QStringLiteral("Futura")
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    second.setPixelSize(11);
    contactsListLabel_->setFont(second);
    contactsListLabel_->setGeometry(nameLabel_->x(), 27, nameLabel_->width(), kLineHeight);
    setTextColor(contactsListLabel_, kGrey);
    lastMessageImage_->hide();

    const qint64 unread = chat_->countOfUnreadMessages();
    // Must come before the switch, because setNameText measures the text with this font.
    styleName(unread > 0);

    // For states without a second line: the name drops from y 5 to the date's 14. Its width stays,
    // so the eliding already done still fits.
    const auto levelWithDate = [this] {
        nameLabel_->setGeometry(nameLabel_->x(), dateLabel_->y(), nameLabel_->width(), nameLabel_->height());
    };
    switch (chat_->state()) {
    case gcsNotCreated: {
        const QString error = chat_->debugError();
        setNameText(error.isEmpty() ? widgets::localized("group_chat_loading_info")
                                    : core::format(QStringLiteral("debug: %@"), error));
        contactsListLabel_->clear();
        // Undoes the shaking that unread messages may have started above.
        stopShaking();
        noInfoIndicator_->setCenter(QPointF(dateLabel_->x() - 20, height() / 2.0));
        noInfoIndicator_->show();
        noInfoIndicator_->startAnimating();
        break;
    }
    case gcsInvited:
        contactsListLabel_->hide();
        setNameText(widgets::localized("group_chat_invitation"));
        levelWithDate();
        noInfoIndicator_->stopAnimating();
        break;
    case gcsClosed:
        contactsListLabel_->hide();
        setNameText(withCount(widgets::localized("group_chat_group_closed"), unread));
        levelWithDate();
        noInfoIndicator_->stopAnimating();
        break;
    default: {
        const QString text = latest ? latest->text() : QString();
        // A text message shows as sender and text, an attachment as a small picture, and another
        // kind of message as its text alone. Without a message the line is empty.
        if (latest && latest->type() == gcmtMessage && !AttachmentHelper::isThisAttachment(text)) {
            contactsListLabel_->setText(core::format(QStringLiteral("%@: %@"), senderNameFor(latest), text));
            contactsListLabel_->show();
        } else if (latest && latest->type() == gcmtMessage) {
            if (core::Askable::keyRegistered(messaging::kAttachmentsMgrInstance)) {
                QImage picture = AttachmentHelper::thumbnail(text);
                QString name = QStringLiteral("thumbnail");
                // Without a thumbnail the icon for the attachment's type is used, and its name is
                // kept for lastMessageImageName.
                if (picture.isNull()) {
                    name = MessagingImages::attachmentIconName(AttachmentHelper::attachmentType(text));
                    picture = MessagingImages::named(name);
                }
                lastMessageImage_->setImage(picture);
                lastMessageImage_->setProperty("imageName", name);
                lastMessageImage_->setGeometry(contactsListLabel_->x(), contactsListLabel_->y(), kLineHeight,
                                               kLineHeight);
                lastMessageImage_->show();
                contactsListLabel_->hide();
            }
        } else {
            contactsListLabel_->setText(text);
            contactsListLabel_->show();
        }
        const QString subject = chat_->chatName();
        const QString shown = subject.isEmpty() ? widgets::localized("group_chat_new_group_chat") : subject;
        // A chat named Friends with two unread messages reads "Friends" (2), with the count
        // outside the quotes.
        setNameText(withCount(QLatin1Char('"') + shown + QLatin1Char('"'), unread));
        noInfoIndicator_->stopAnimating();
        break;
    }
    }
    showPreviewWords();
    squareStripe_->setShadowHeight(5);
    squareStripe_->setShadowHidden(true);
    squareStripe_->setFrame(rect());
}

void GroupChatCell::showPreviewWords()
{
    // The old words belong to the former text and width, so they go even when no new ones are
    // needed.
    delete previewWords_;
    previewWords_ = nullptr;
    // The words show the emoticons as pictures, and end a line too long for the row with an
    // ellipsis; the label keeps the whole text.
    const QString text = contactsListLabel_->text();
    const bool overflows = contactsListLabel_->fontMetrics().horizontalAdvance(text) > contactsListLabel_->width();
    // A hidden label means that a picture or a single-line state has taken the row. Otherwise the
    // plain label is enough for text that fits and holds no emoticon.
    if (contactsListLabel_->isHidden() || (!overflows && !holdsEmoticon(text)))
        return;
    previewWords_ = new QWidget(this);
    previewWords_->setObjectName(QStringLiteral("previewWords"));
    previewWords_->setGeometry(contactsListLabel_->geometry());
    layOutPreviewWords(contactsListLabel_->text(), previewWords_, contactsListLabel_->font(),
                       contactsListLabel_->width(), kLineHeight - 4, contactsListLabel_);
    // The words take the label's place. The next layout shows the label again for a text preview
    // before the test above, so this hiding does not keep the words from being rebuilt.
    contactsListLabel_->hide();
    previewWords_->show();
}

} // namespace messaging
