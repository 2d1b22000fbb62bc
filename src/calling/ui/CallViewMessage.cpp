/*
 * Builds the bubble widget of one stored chat message and serves the buttons of an attachment
 * bubble. Text, time, direction and key are fetched from the store whenever they are asked for, so
 * no copy here can go stale. A text that begins with the attachment mark becomes a row with
 * Download and View; other text becomes a plain label, or a picture view when the picker supplies
 * codes. Building a text bubble and bubbleHeight measure with the same helpers, so the two must
 * change together. View leads through the attachment's path to a full-screen popup, whose close
 * callback gives the keyboard focus back.
 */
#include "calling/ui/CallViewMessage.h"

#include "core/Log.h"
#include "widgets/PictureTextView.h"
#include "widgets/PlainLabel.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SmileyPicker.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <cmath>

namespace calling_ui {

namespace {

const int kBubbleWidthShare = 70; // percent of the row
const int kPadding = 8;

// One font for both measuring and drawing: if the two differed, the fixed bubble size would no
// longer fit its text.
QFont bubbleFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(14);
    return font;
}

// Searches depth first, the view itself before its children, and returns null when nothing below
// it has the focus.
QWidget* findFirstResponder(QWidget* view)
{
    if (!view)
        return nullptr;
    if (view->hasFocus())
        return view;
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            if (QWidget* found = findFirstResponder(widget))
                return found;
    return nullptr;
}

} // namespace

CallViewMessage::CallViewMessage(const QVariant& message, int callId, std::shared_ptr<calling::InCallMessaging> store)
    : mCallId(callId)
    , mMessage(message)
    , mStore(std::move(store))
{
}

// Each call asks the store again; without a store the fields are plain defaults, so callers need
// no null check of their own.
calling::InCallMessageFields CallViewMessage::fields() const
{
    return mStore ? mStore->fieldsOf(mMessage) : calling::InCallMessageFields{};
}

qint64 CallViewMessage::uniqueId() const { return fields().primKey; }
QString CallViewMessage::text() const { return fields().text; }
// The store's time is in seconds and may carry a fraction: 12.5 becomes 12500 ms.
QDateTime CallViewMessage::date() const { return QDateTime::fromMSecsSinceEpoch(qint64(fields().time * 1000.0)); }
bool CallViewMessage::incoming() const { return fields().incoming; }
// The mark counts only at the very start; a text that has it further on is ordinary text.
bool CallViewMessage::isAttachment() const { return text().startsWith(QLatin1String("~[ATT ")); }

bool CallViewMessage::sameMessage(const QVariant& other) const
{
    // Equal variants match at once. Otherwise the store's keys decide, and key 0 counts as no key,
    // so two messages without one do not match through it.
    return other == mMessage
        || (mStore && fields().primKey != 0 && mStore->fieldsOf(other).primKey == fields().primKey);
}

void CallViewMessage::downloadButtonTapped(const QVariant& message)
{
    if (!sameMessage(message)) {
        LOGE("Diffrent messages in downloadButtonTapped");
        return;
    }
    LOGI("Download attachment content.");
    if (mStore)
        mStore->downloadAttachment(mMessage);
}

void CallViewMessage::viewButtonTapped(const QVariant& message)
{
    if (!sameMessage(message)) {
        LOGE("Diffrent messages in viewButtonTapped");
        return;
    }
    // Without a store the path stays empty, so the return below also covers the plain mStore->
    // call further down.
    const QString path = mStore ? mStore->attachmentPath(text()) : QString();
    if (path.isEmpty()) {
        LOGE("Attachment path is nil");
        return;
    }
    QWidget* window = QApplication::activeWindow();
    // Remembered before the focus is cleared, since afterwards the search would not find it. The
    // QPointer turns null if that widget is destroyed while the picture is open.
    prevFirstResponder = findFirstResponder(window);
    if (prevFirstResponder)
        prevFirstResponder->clearFocus();
    // Type 0 is the one kind opened as a picture; the rest are only logged.
    if (mStore->attachmentType(text()) == 0)
        showImageWithPath(path);
    else
        LOGV("Content of file: %@ not handled in messages in call", path);
}

void CallViewMessage::showImageWithPath(const QString& path)
{
    // The reader is kept in a variable because its error text is wanted after a failed read.
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        // A file that does not decode opens nothing.
        LOGE("The attachment %@ is not a picture: %@", path, reader.errorString());
        return;
    }
    showImage(picture);
}

void CallViewMessage::showImage(const QImage& picture)
{
    widgets::ControlGuides guide;
    guide.offsetX = guide.offsetY = 10;
    guide.paddingX = guide.paddingY = 10;
    guide.align = widgets::ControlGuides::AlignVerticalCenter | widgets::ControlGuides::AlignHorizontalCenter;
    guide.keepAspectRatio = true;
    guide.rotatable = true;
    guide.cornerRadius = 10;
    auto* imageView = new QLabel();
    imageView->setPixmap(QPixmap::fromImage(picture));
    // The picture is drawn to whatever size the label gets; the resize below starts it at the
    // picture's own size.
    imageView->setScaledContents(true);
    imageView->resize(picture.size());
    imageView->setAttribute(Qt::WA_DeleteOnClose);
    // This object goes in as the popup's delegate, which is how the close button reaches
    // onPopupWrappingViewCloseButton.
    auto* popup = widgets::PopupWrappingView::popupWithView(imageView, this, guide);
    pwv = popup;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(popup);
    else
        LOGW("No navigation shell: the picture is not shown");
}

void CallViewMessage::onPopupWrappingViewCloseButton(QWidget*)
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    pwv = nullptr;
    // Focus returns last, once the full screen is dismissed, and only if the earlier widget still
    // exists.
    if (prevFirstResponder)
        prevFirstResponder->setFocus();
}

namespace {

// The text's box inside a bubble of at most the share of the row.
QSize textBox(const QString& text, int width)
{
    const QFontMetrics metrics(bubbleFont());
    // A row of 300 gives 300 * 70 / 100 - 16 = 194 pixels of text. The floor of 40 keeps very
    // narrow rows usable: 60 would give only 26.
    const int most = std::max(40, width * kBubbleWidthShare / 100 - 2 * kPadding);
    // Short text gets a narrow bubble: its one-line width plus 4 spare pixels, so rounding does
    // not force a wrap. The height of 10000 below merely leaves room for any number of lines.
    const int wide = std::min(most, metrics.horizontalAdvance(text) + 4);
    const QRect box = metrics.boundingRect(QRect(0, 0, wide, 10000), Qt::TextWordWrap, text);
    // Word wrap does not split a single long word, so the measured box can come out wider than
    // asked; the larger width is kept.
    return {std::max(wide, box.width()), box.height()};
}

// The codes the picker draws, each with its picture.
QMap<QString, QImage> drawnCodes(const widgets::SmileyPicker* smileys)
{
    QMap<QString, QImage> drawn;
    // An empty result makes textBubble use a plain label and leaves the measured text as it is.
    if (!smileys)
        return drawn;
    const QMap<QString, QImage> pictures = smileys->pictures();
    // An empty code gives nothing to search for, and a code with a null picture stays visible as
    // its letters.
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        if (!it.key().isEmpty() && !it.value().isNull())
            drawn.insert(it.key(), it.value());
    return drawn;
}

// The text as its bubble measures it: a picture as wide letters that take at least its room.
QString measured(QString text, const QMap<QString, QImage>& drawn)
{
    if (drawn.isEmpty())
        return text;
    const QFont font = bubbleFont();
    const qreal letter = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    const QString standIn(qsizetype(std::ceil(widgets::PictureTextView::pictureWidth(font) / letter)),
                          QLatin1Char('M'));
    // Works on the by-value copy, so the caller's text keeps its codes.
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        text.replace(it.key(), standIn);
    return text;
}

// A text bubble that draws the picker's codes as their pictures; the text itself is only ever
// plain text, so a peer's markup shows as written.
QWidget* pictureBubble(const QString& text, const QMap<QString, QImage>& pictures, QWidget* parent)
{
    auto* view = new widgets::PictureTextView(parent);
    view->setFrameShape(QFrame::NoFrame);
    // The bubble's room beyond its text, shared out on every side as a label centres its text.
    view->document()->setDocumentMargin(3);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::NoTextInteraction);
    view->setFocusPolicy(Qt::NoFocus);
    // Presses go on to the list, as they do past a label's bubble.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFont(bubbleFont());
    view->setPictures(pictures);
    view->setPlainText(text);
    return view;
}

// A peer's text, shown as written: only the picker's codes become pictures.
QWidget* textBubble(const QString& text, const widgets::SmileyPicker* smileys, const QString& style, int width,
                    QWidget* cell)
{
    const QMap<QString, QImage> pictures = drawnCodes(smileys);
    QWidget* bubble = nullptr;
    if (pictures.isEmpty()) {
        auto* label = widgets::plainLabel(text, cell);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        bubble = label;
    } else {
        bubble = pictureBubble(text, pictures, cell);
    }
    // The style sheet selects by this name, so the colours and padding apply to the bubble itself
    // and not to widgets inside it.
    bubble->setObjectName(QStringLiteral("textBubble"));
    bubble->setFont(bubbleFont());
    bubble->setStyleSheet(QStringLiteral("#textBubble { %1 }").arg(style));
    const QSize box = textBox(measured(text, pictures), width);
    // The padding is counted on both sides, plus 6 spare pixels: a box 100 wide makes a bubble of
    // 122. bubbleHeight repeats the vertical part of this sum.
    bubble->setFixedSize(box.width() + 2 * kPadding + 6, box.height() + 2 * kPadding + 6);
    return bubble;
}

} // namespace

int CallViewMessage::bubbleHeight(int width, const widgets::SmileyPicker* smileys) const
{
    // An attachment row has a fixed height of 64, whatever the width.
    if (isAttachment())
        return 44 + 2 * kPadding + 4;
    // The padding and the 6 are those of textBubble, and the 4 is the cell layout's top and bottom
    // margin of 2 each. A text 17 high gives 17 + 16 + 6 + 4 = 43.
    return textBox(measured(text(), drawnCodes(smileys)), width).height() + 2 * kPadding + 6 + 4;
}

QWidget* CallViewMessage::generateTableViewCellWithBubbleType(int bubbleType, int width,
                                                              const widgets::SmileyPicker* smileys)
{
    // Created without a parent, so the caller takes ownership; the bubble and its buttons belong
    // to the cell.
    auto* cell = new QWidget();
    cell->setObjectName(QStringLiteral("Message"));
    cell->setProperty("bubbleType", bubbleType);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(6, 2, 6, 2);
    const bool in = incoming();
    // The last bubble of a run gets the tail corner.
    const bool tail = bubbleType == 2 || bubbleType == 3;
    // The corner left open as %1 is the one on the sender's side: bottom left for received
    // messages, bottom right for the user's own. It gets radius 2 as a tail and 10 otherwise.
    const QString radius = in ? QStringLiteral("border-radius: 10px; border-bottom-left-radius: %1px;")
                              : QStringLiteral("border-radius: 10px; border-bottom-right-radius: %1px;");
    const QString style = QStringLiteral("background: %1; color: %2; padding: %3px; font-size: 14px; %4")
                              .arg(in ? QStringLiteral("rgb(235,235,240)") : QStringLiteral("rgb(70,150,230)"),
                                   in ? QStringLiteral("black") : QStringLiteral("white"))
                              .arg(kPadding)
                              .arg(radius.arg(tail ? 2 : 10));
    QWidget* bubble = nullptr;
    if (isAttachment()) {
        auto* box = new QWidget(cell);
        box->setObjectName(QStringLiteral("attachmentBubble"));
        box->setStyleSheet(QStringLiteral("#attachmentBubble { %1 }").arg(style));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        auto* caption = new QLabel(widgets::localized("Attachment"), box);
        auto* download = new QPushButton(widgets::localized("Download"), box);
        download->setObjectName(QStringLiteral("downloadButton"));
        auto* view = new QPushButton(widgets::localized("View"), box);
        view->setObjectName(QStringLiteral("viewButton"));
        // Agrees with viewButtonTapped, which opens nothing but type 0.
        view->setEnabled(!mStore || mStore->attachmentType(text()) == 0);
        line->addWidget(caption);
        line->addWidget(download);
        line->addWidget(view);
        // With this object as the context, the connection ends when the message is destroyed, so a
        // cell that outlives it cannot call into it.
        QObject::connect(download, &QPushButton::clicked, this, [this] { downloadButtonTapped(mMessage); });
        QObject::connect(view, &QPushButton::clicked, this, [this] { viewButtonTapped(mMessage); });
        bubble = box;
    } else {
        bubble = textBubble(text(), smileys, style, width, cell);
        cell->setAccessibleName(smileys ? smileys->spoken(text()) : text());
    }
    // The stretch takes the free space, which pushes received bubbles to the left edge and the
    // user's own to the right.
    if (in) {
        row->addWidget(bubble);
        row->addStretch();
    } else {
        row->addStretch();
        row->addWidget(bubble);
    }
    return cell;
}

} // namespace calling_ui
