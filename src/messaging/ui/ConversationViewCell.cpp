/*
 * Breaks message texts into placed words and emoticons and builds the bubble around them.
 * BubbleLayout does the arithmetic without views, and the same layout function serves both for
 * measuring a row and for placing its labels. In the cell, a new message, a change of editing and
 * a resize all lead to layoutSubviews. It makes sure of the row size, lets the virtual in or out
 * layout place balloon, words, avatar and time, then dresses the balloon, shifts the content for
 * editing and ends with the delivery mark. Later steps read geometry set by earlier ones, so their
 * order matters.
 */
#include "messaging/ui/ConversationViewCell.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "messaging/GroupChatMessage.h"
#include "messaging/SipSimpleSms.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/MessagingImages.h"
#include "messaging/ui/TextTransformer.h"
#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/SquareStripe.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace messaging {

namespace {

const QColor kIncomingText(40, 44, 52);
const QColor kTimeColor(110, 116, 128);

QStringList splitKeepingEmpty(const QString& text, QChar separator)
{
    return text.split(separator, Qt::KeepEmptyParts);
}

} // namespace

QFont BubbleLayout::font(double size)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(size));
    return font;
}

// Turns "a  b\nc" into the labels a, empty, b, then a line break and the label c. Breaks stand
// only between lines, so a text without "\n" yields none. An empty text still yields one empty
// label.
QList<WordElement> BubbleLayout::textToWords(const QString& text)
{
    const QStringList order = EmoKeyboard::emotsArray();
    const QSet<QString> codes(order.begin(), order.end());
    QList<WordElement> elements;
    const QStringList lines = splitKeepingEmpty(text, QLatin1Char('\n'));
    for (qsizetype l = 0; l < lines.size(); ++l) {
        for (const QString& word : splitKeepingEmpty(lines[l], QLatin1Char(' '))) {
            // An empty word comes from two spaces in a row. It has no width of its own, but layout
            // adds a space after it, which keeps the gap as wide as typed.
            if (word.isEmpty()) {
                elements << WordElement{WordElement::Label, QString()};
                continue;
            }
            // The cut leaves empty labels around an emoticon; they would add spaces.
            for (const TextPiece& piece : TextTransformer::convertToRich(word, codes))
                if (piece.kind == TextPiece::Image || !piece.text.isEmpty())
                    elements << WordElement{piece.kind == TextPiece::Image ? WordElement::Image : WordElement::Label,
                                            piece.text};
        }
        if (l + 1 < lines.size())
            elements << WordElement{WordElement::LineBreak, QStringLiteral("\n")};
    }
    return elements;
}

// The prefix returned reaches the width and may pass it by part of a character: at 10 pixels a
// character and a width of 35 it has four characters, 40 pixels. Callers that need the piece to
// fit must ask for less.
QString BubbleLayout::searchInText(const QString& text, double width, const QFont& font)
{
    if (width <= 0)
        return {};
    const QFontMetricsF metrics(font);
    for (qsizetype n = 1; n <= text.size(); ++n)
        if (metrics.horizontalAdvance(text.left(n)) >= width)
            return text.left(n);
    return text;
}

// Fills lines greedily. x counts from the start of the text area, and leftMargin + 10 is added
// only to the frames, so the margin changes neither the breaks nor the returned point. That is why
// calcSize can measure with a margin of 0.
QPointF BubbleLayout::layout(const QList<WordElement>& elements, double width, double leftMargin, const QFont& font,
                             QList<PlacedElement>* placed)
{
    const QFontMetricsF metrics(font);
    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
    const double lineHeight = metrics.height();
    double x = 0;
    double y = 8;
    for (const WordElement& element : elements) {
        switch (element.kind) {
        case WordElement::LineBreak:
            y += kLineHeight;
            x = 0;
            break;
        // An emoticon takes its 20 pixels and no space after them, unlike a label.
        case WordElement::Image:
            if (x + kEmoticonSide > width) {
                y += kLineHeight;
                x = 0;
            }
            if (placed)
                placed->append({WordElement::Image, element.text,
                                QRectF(leftMargin + 10 + x, y - 3, kEmoticonSide, kEmoticonSide), false});
            x += kEmoticonSide;
            break;
        case WordElement::Label: {
            const double w = metrics.horizontalAdvance(element.text);
            // The space after a word is not part of the test, so a word may end exactly at the
            // edge. With a width of 100, a space of 4 and words of 48, the second starts at 52,
            // ends at 100 and fits; x is then 104 and the next word wraps.
            if (x + w <= width) {
                if (placed)
                    placed->append(
                        {WordElement::Label, element.text, QRectF(leftMargin + 10 + x, y, w, lineHeight), false});
                x += w + space;
                break;
            }
            // A word wider than the line goes on lines of its own, in pieces; every character is
            // shown once, however many pieces that takes.
            if (x != 0) {
                y += kLineHeight;
                x = 0;
            }
            QString rest = element.text;
            QString piece;
            while (true) {
                // Five pixels less are asked for because searchInText returns a prefix that
                // reaches the width given. At a width of 100 and 10 pixels a character it is asked
                // for 95 and returns ten characters, exactly 100.
                piece = searchInText(rest, width - 5, font);
                // With a width of 5 or less the search returns nothing. Taking all of the rest
                // then ends the loop, which would otherwise cut off nothing and run forever.
                if (piece.isEmpty())
                    piece = rest;
                if (placed)
                    placed->append({WordElement::Label, piece,
                                    QRectF(leftMargin + 10, y, metrics.horizontalAdvance(piece), lineHeight), true});
                rest = rest.mid(piece.size());
                if (rest.isEmpty())
                    break;
                y += kLineHeight;
            }
            // The next word continues on the line of the last piece.
            x = metrics.horizontalAdvance(piece) + space;
            break;
        }
        }
    }
    return {x, y};
}

double BubbleLayout::lineWidth(int orientation, bool tablet)
{
    // Every orientation other than 3 and 4 counts as portrait.
    const bool landscape = orientation == 3 || orientation == 4;
    if (tablet)
        return landscape ? 1011 : 755;
    return landscape ? 467 : 307;
}

// The 41 added covers the last line, whose top is what layout returns, and the space below it. One
// line ends at y 8 and gives a height of 49, two lines end at 28 and give 69. The text is measured
// at 307 - 129 = 178 in portrait, narrower than the 202 at which a cell of width 307 with an
// avatar places it.
QSizeF BubbleLayout::calcSize(const QString& text, int orientation, bool tablet)
{
    const double line = lineWidth(orientation, tablet);
    const QPointF end = layout(textToWords(text), line - 129, 0, font(), nullptr);
    return {line, end.y() + 41};
}

ConversationViewCell::ConversationViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent)
    , reuseIdentifier_(reuseIdentifier)
{
    setAttribute(Qt::WA_TranslucentBackground);
    contentView_ = new QWidget(this);
    balloonView_ = new widgets::SquareStripe(contentView_);
    balloonView_->setShadowHeight(7);
    balloonView_->setShadowHidden(true);
    lblDate_ = new QLabel(contentView_);
    lblDate_->setWordWrap(true);
    lblDate_->setTextFormat(Qt::PlainText);
    // Beside the content, which shifts right to make room for it.
    imageView_ = new widgets::ImageView(MessagingImages::named(QStringLiteral("button_round_empty_clear.png")), this);
    // The mark rests just outside the left edge, at -23 with a width of 23, until layoutSubviews
    // moves it in for editing.
    imageView_->setGeometry(-23, 10, 23, 23);
    imageView_->setObjectName(QStringLiteral("selectionMark"));
    avatarView_ = new QWidget(contentView_);
    avatarView_->setGeometry(0, 0, 0, 0);
    auto* avatarImage = new widgets::ImageView(MessagingImages::named(QStringLiteral("avatar_default_icon")), this);
    avatarImage->setObjectName(QStringLiteral("avatarImage"));
    avatarImage->setGeometry(0, 0, 40, 40);
    auto* shadow = new QGraphicsDropShadowEffect(avatarImage);
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(3);
    shadow->setColor(Qt::black);
    avatarImage->setGraphicsEffect(shadow);
    avatarImage->setParent(contentView_);
    // avatarView_ has no size and shows nothing itself. It carries the pointer to the picture in
    // this property, where addAvatarImage looks it up.
    avatarView_->setProperty("imageView", QVariant::fromValue(static_cast<QObject*>(avatarImage)));
    confirmed_ = new widgets::ImageView(contentView_);
    confirmed_->setObjectName(QStringLiteral("deliveryMark"));
    markAnimation_ = new QTimer(this);
    // Integer division gives 166 ms a frame, so the three frames take about half a second. The
    // first picture stands for one frame and the second for two.
    markAnimation_->setInterval(500 / 3);
    connect(markAnimation_, &QTimer::timeout, this, [this] {
        static const char* frames[] = {"details_grey_small_A", "details_grey_small", "details_grey_small"};
        markFrame_ = (markFrame_ + 1) % 3;
        confirmed_->setImage(MessagingImages::named(QString::fromLatin1(frames[markFrame_])));
    });
}

ConversationViewCell::~ConversationViewCell() = default;

// Lays out at once, whereas setBubbleType and setHiddenAvatar only store their value, so those
// belong before this call. With a null message the layout returns early and the former content
// stays on screen.
void ConversationViewCell::setMessage(const std::shared_ptr<QObject>& message)
{
    message_ = message;
    layoutSubviews();
}

// The animated flag is kept, so later layouts follow it too until it is set again.
void ConversationViewCell::setEditing(bool editing, bool animated)
{
    editing_ = editing;
    shouldAnimate_ = animated;
    layoutSubviews();
}

// A group message is incoming in state 3 and outgoing in any other. A one-to-one message is
// outgoing unless its type is the incoming one. Null and objects of other classes count as
// incoming.
bool ConversationViewCell::isOutgoing(const QObject* message)
{
    if (const auto* group = qobject_cast<const GroupChatMessage*>(message))
        return group->state() != 3;
    if (const auto* sms = qobject_cast<const SipSimpleSms*>(message))
        return sms->type() != ssstIncomingSMS;
    return false;
}

QString ConversationViewCell::shownText(const QString& text)
{
    if (text.size() <= ShownTextLimit)
        return text;
    qsizetype cut = ShownTextLimit;
    // If the cut would fall inside a surrogate pair, its first half is dropped as well: the text
    // then keeps 1999 units before the ellipsis, not 2000 with a broken character at the end.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

// Measuring and building both use this shortened text, so the row height fits the words that are
// shown.
QString ConversationViewCell::text() const
{
    return message_ ? shownText(message_->property("text").toString()) : QString();
}

bool ConversationViewCell::deliveryMarkAnimating() const { return markAnimation_->isActive(); }

void ConversationViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive before the first message, when there is nothing to lay out.
    if (message_)
        layoutSubviews();
}

void ConversationViewCell::removeTextViews()
{
    qDeleteAll(messageElements_);
    messageElements_.clear();
    // Forgetting the key as well keeps it in step with the list, which is now empty.
    builtFor_ = {};
}

// Rebuilds the word views only if text, color, width or margin differ from the last time. The list
// must also hold something, since removeTextViews may have emptied it in between.
void ConversationViewCell::buildElements(const QColor& color, double width, double leftMargin)
{
    BuiltFor wanted{text(), color, width, leftMargin};
    if (!messageElements_.isEmpty() && wanted == builtFor_)
        return;
    removeTextViews();
    builtFor_ = std::move(wanted);
    const QFont font = BubbleLayout::font();
    QList<PlacedElement> placed;
    BubbleLayout::layout(BubbleLayout::textToWords(text()), width, leftMargin, font, &placed);
    const QMap<QString, QImage> pictures = EmoKeyboard::emotsDict();
    for (const PlacedElement& element : placed) {
        QWidget* view = nullptr;
        if (element.kind == WordElement::Image) {
            view = new widgets::ImageView(pictures.value(element.text), contentView_);
            view->setProperty("emoticon", element.text);
        } else {
            auto* label = new QLabel(contentView_);
            // Peer texts are shown as they are, never as markup.
            label->setTextFormat(Qt::PlainText);
            label->setText(element.text);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, color);
            label->setPalette(palette);
            view = label;
        }
        // The aligned rectangle is the smallest whole-pixel one around the frame, so rounding does
        // not clip a word: from 74.3 to 94.8 it covers 74 to 95.
        view->setGeometry(element.frame.toAlignedRect());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        view->show();
        messageElements_ << view;
    }
}

// Needs the balloon's frame, so both layouts set that first. The label sits five pixels above the
// balloon's bottom.
void ConversationViewCell::placeTime(bool incoming)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(message_->property("time").toDouble()));
    lblDate_->setText(time.toString(QStringLiteral("HH:mm:ss")));
    QFont font = BubbleLayout::font(10);
    lblDate_->setFont(font);
    QPalette palette = lblDate_->palette();
    palette.setColor(QPalette::WindowText, kTimeColor);
    lblDate_->setPalette(palette);
    lblDate_->adjustSize();
    const QRect bubble = balloonView_->geometry();
    const int tw = lblDate_->width();
    const int th = lblDate_->height();
    // Incoming, the label ends 6 pixels inside the balloon's right edge, with or without the
    // avatar. Outgoing, it ends 40 pixels inside, which leaves the 34-pixel strip right of the
    // divider free.
    if (incoming)
        lblDate_->setGeometry(bubble.width() - tw - 10 + (hiddenAvatar_ ? 35 : 20) + 14,
                              bubble.y() + bubble.height() - th - 5, tw + 5, th);
    else
        lblDate_->setGeometry(bubble.width() - tw - 5, bubble.y() + bubble.height() - th - 5, tw, th);
}

// In a cell 307 wide with an avatar, c is 222 and the balloon runs from 35 to 277. Its divider
// lies at 69; the words start at 64 + 10 = 74 and have 202 pixels, up to 276. Without an avatar,
// balloon and words start 15 further right and c grows by 40.
void ConversationViewCell::layoutInMessages()
{
    const int w = width();
    const int c = w - properAvatarSize() - 45;
    const auto data = SmsUIData::smsUiDataFor(message_.get());
    balloonView_->setFrame(QRect(hiddenAvatar_ ? 50 : 35, 0, c + 20, int(data->cellSize.height())));
    buildElements(kIncomingText, c - 20, hiddenAvatar_ ? 79 : 64);
    addAvatarImage(QPointF(14, 4));
    placeTime(true);
    confirmed_->hide();
}

// Mirrors the incoming layout: at a width of 307 with an avatar the words run from 40 to 242, just
// short of the divider at 243. The avatar goes to x 255.
void ConversationViewCell::layoutOutMessages()
{
    const int w = width();
    const int c = w - properAvatarSize() - 45;
    const auto data = SmsUIData::smsUiDataFor(message_.get());
    balloonView_->setFrame(QRect(35, 0, c + 20, int(data->cellSize.height())));
    buildElements(Qt::white, c - 20, 30);
    addAvatarImage(QPointF(w - properAvatarSize() - 12, 4));
    placeTime(false);
}

void ConversationViewCell::layoutSubviews()
{
    if (QThread::currentThread() != qApp->thread()) {
        core::ProgrammingError::raise(QStringLiteral("Upsss... main thread required!"));
    }
    if (!message_)
        return;
    const auto data = SmsUIData::smsUiDataFor(message_.get());
    // The size is measured once and then kept with the message, so a positive height is not
    // checked against a changed text. Cells that measure themselves are left out, as the text size
    // would be wrong for them.
    if (data->cellSize.height() <= 0 && !measuresItself())
        data->cellSize = BubbleLayout::calcSize(text());
    const bool outgoing = isOutgoing(message_.get());
    if (outgoing) {
        layoutOutMessages();
        // Counted from the right edge, so it has to follow layoutOutMessages, which sets the
        // balloon's width.
        balloonView_->setDividerPosition(balloonView_->width() - 34);
        balloonView_->setLeftBackgroundImage(MessagingImages::named(QStringLiteral("message_tag")));
        balloonView_->setRightBackgroundImage(MessagingImages::named(QStringLiteral("message_gradient")));
        balloonView_->setSeamImage(MessagingImages::named(QStringLiteral("message_seam")));
    } else {
        layoutInMessages();
        balloonView_->setDividerPosition(34);
        balloonView_->setLeftBackgroundImage(MessagingImages::named(QStringLiteral("answer_gradient")));
        balloonView_->setRightBackgroundImage(MessagingImages::named(QStringLiteral("answer_tag")));
        balloonView_->setSeamImage(MessagingImages::named(QStringLiteral("answer_seam")));
    }
    balloonView_->lower();
    const bool selected = data->selected;
    // While editing, the mark stands at 30 - 23 = 7, in the strip the content leaves by moving 30
    // to the right.
    imageView_->move((editing_ ? 30 : 0) - 23, imageView_->y());
    imageView_->raise();
    imageView_->setVisible(editing_);
    imageView_->setImage(MessagingImages::named(selected ? QStringLiteral("accept_icon")
                                                         : QStringLiteral("button_round_empty_clear.png")));
    imageView_->setProperty("imageName", selected ? QStringLiteral("accept_icon") : QStringLiteral("unselected"));
    // The content moves but keeps its full width, so while editing its last 30 pixels lie beyond
    // the cell's right edge.
    const QRect shifted(editing_ ? 30 : 0, 0, width(), height());
    const int duration = widgets::Environment::animationDuration() > 0 ? 300 : 0;
    // Layouts that do not change the position skip the animation. It has no start value, so it
    // begins from where the content is now.
    if (shouldAnimate_ && duration > 0 && contentView_->geometry() != shifted) {
        auto* animation = new QPropertyAnimation(contentView_, "geometry", contentView_);
        animation->setObjectName(QStringLiteral("cell shift"));
        animation->setDuration(duration);
        animation->setEndValue(shifted);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        contentView_->setGeometry(shifted);
    }
    // Comes last because the mark is placed beside the time label, which the in or out layout has
    // just positioned.
    phase2();
}

void ConversationViewCell::addAvatarImage(QPointF point)
{
    auto* image = qobject_cast<QWidget*>(avatarView_->property("imageView").value<QObject*>());
    // Types 2 and 3 carry the avatar. The picture is moved even when hidden, so its position is
    // right once it shows.
    const bool shown = (bubbleType_ == 2 || bubbleType_ == 3) && !hiddenAvatar_;
    avatarView_->move(point.toPoint());
    if (image) {
        image->setVisible(shown);
        image->move(point.toPoint());
    }
}

void ConversationViewCell::setMark(const QString& name)
{
    // The timer must stop first: its next tick would replace the picture, and placeMark looks at
    // whether it runs.
    markAnimation_->stop();
    markName_ = name;
    confirmed_->setImage(MessagingImages::named(name));
}

// The 15-pixel mark leaves a gap of 5 before the time. For a label at y 100 it goes to 95, or to
// 98 while the sending animation runs.
void ConversationViewCell::placeMark()
{
    const int a = markAnimation_->isActive() ? 13 : 10;
    confirmed_->setGeometry(lblDate_->x() - 20, lblDate_->y() + a - 15, 15, 15);
}

// Picks the delivery mark from the message's properties. A confirmed message gets the accept mark
// whatever its state says, so that is tested first.
void ConversationViewCell::phase2()
{
    confirmed_->show();
    const bool group = qobject_cast<const GroupChatMessage*>(message_.get()) != nullptr;
    if (message_->property("confirmed").toBool()) {
        setMark(QStringLiteral("accept_icon"));
        placeMark();
        return;
    }
    // Group messages keep their state under another property name than one-to-one messages.
    const int state = message_->property(group ? "state" : "transportState").toInt();
    // One-to-one messages of any type but the outgoing one have no mark. The timer is stopped too,
    // since the cell may have shown a message being sent before.
    if (!group && message_->property("type").toInt() != ssstOutcomingSMS) {
        markAnimation_->stop();
        markName_.clear();
        confirmed_->hide();
        return;
    }
    switch (state) {
    case 2: setMark(QStringLiteral("decline_icon")); break;
    case 1: setMark(QStringLiteral("details_grey_small")); break;
    case 0:
        markName_ = QStringLiteral("sending");
        // An animation already running is left alone, so repeated layouts do not throw it back to
        // its first frame.
        if (!markAnimation_->isActive()) {
            markFrame_ = 0;
            confirmed_->setImage(MessagingImages::named(QStringLiteral("details_grey_small_A")));
            markAnimation_->start();
        }
        break;
    case 3:
        // State 3 marks an incoming group message, the same rule as in isOutgoing, so it gets no
        // mark.
        if (group) {
            markAnimation_->stop();
            markName_.clear();
            confirmed_->hide();
            return;
        }
        break;
    default: break;
    }
    placeMark();
}

} // namespace messaging
