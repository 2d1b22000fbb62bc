/*
 * Shows the recipients of a message as bubbles followed by a text field, wrapped over as many
 * lines as they need. Typed, picked and directly added numbers all pass through addEntry() and
 * then updateAddressBar(), which places the bubbles, adapts the height and tells the delegate
 * whether sending is possible. Each entry of addressList_ carries its own label, and
 * selectedAddress_ is an index into that list, or -1. Keys and focus changes of the field arrive
 * through eventFilter(), presses through touchAt().
 */
#include "messaging/ui/AddressBar.h"

#include "calling/Keys.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SquareStripe.h"
#include "widgets/ViewPresenter.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

namespace messaging {

namespace {

// Stands in the field while nothing is typed. It gives Backspace a character to delete, which is
// how textFieldShouldChangeCharacters() learns that a bubble is meant.
const QString kBlank = QStringLiteral(" ");

// Used for the labels and for measuring in updateAddressBar(); with two different fonts the
// computed widths would not fit the text.
QFont bubbleFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

// Picked entries have no "displayNumber", so their bubble shows the "to" value.
QString shownText(const QVariantMap& entry)
{
    const QString display = entry.value(QStringLiteral("displayNumber")).toString();
    return display.isEmpty() ? entry.value(QStringLiteral("to")).toString() : display;
}

// Strips spaces and tabs at both ends and keeps those inside: "  a b " gives "a b". For blanks
// alone the two ends meet and the result is empty.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == QLatin1Char(' ') || text[from] == QLatin1Char('\t')))
        ++from;
    while (to > from && (text[to - 1] == QLatin1Char(' ') || text[to - 1] == QLatin1Char('\t')))
        --to;
    return text.mid(from, to - from);
}

} // namespace

AddressScrollView::AddressScrollView(QWidget* parent)
    : QScrollArea(parent)
{
    // The bars are hidden but still hold the scroll position, which scrollToBottomAnimated() sets
    // and touchAt() reads.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
}

void AddressScrollView::scrollToBottomAnimated(bool) { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void AddressScrollView::mousePressEvent(QMouseEvent* event)
{
    QScrollArea::mousePressEvent(event);
    // Goes through global coordinates because touchAt() expects a point relative to the bar, not
    // to this view.
    if (auto* bar = qobject_cast<AddressBar*>(toucheDelegate_.data()))
        bar->touchAt(bar->mapFromGlobal(event->globalPosition().toPoint()));
}

UIZeroEdgeInsetTextView::UIZeroEdgeInsetTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setContentsMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
}

AddressBar::AddressBar(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("messaging--AddressBar{background: rgb(230,230,255);}"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(230, 230, 255));
    setPalette(palette);
    squareStripe_ = new widgets::SquareStripe(this);
    squareStripe_->setDefaultStyle();
    squareStripe_->setShadowHeight(0);
    squareStripe_->setDividerPosition(64);
    squareStripe_->setDividerStickedToRightBound(true);
    squareStripe_->lower();
    roundedView_ = new QWidget(this);
    roundedView_->setStyleSheet(QStringLiteral("background: white; border-radius: 8px;"));
    scrollableContent_ = new AddressScrollView(this);
    scrollableContent_->setToucheDelegate(this);
    content_ = new QWidget;
    content_->setStyleSheet(QStringLiteral("background: transparent;"));
    scrollableContent_->setWidget(content_);
    // The content keeps the size that layoutParts() and updateAddressBar() give it; it may be
    // taller than the view and then scrolls.
    scrollableContent_->setWidgetResizable(false);
    toLabel_ = new QLabel(widgets::localized("To:"), content_);
    toLabel_->setGeometry(10, kFirstLineY, 32, kLineHeight);
    tfAddress_ = new QLineEdit(content_);
    tfAddress_->setFrame(false);
    tfAddress_->setText(kBlank);
    tfAddress_->setStyleSheet(QStringLiteral("background: transparent;"));
    tfAddress_->installEventFilter(this);
    widgets::nameControl(tfAddress_, widgets::localized("To"));
    addButton_ = new QPushButton(QStringLiteral("+"), this);
    widgets::nameControl(addButton_, widgets::localized("Add recipient"));
    addButton_->setFixedSize(32, 32);
    connect(addButton_, &QPushButton::clicked, this, &AddressBar::addButtonPressed);
    // The width must be set before the first layout, which derives the length of the lines from
    // it.
    resize(320, kCollapsedHeight);
    updateAddressBar();
}

void AddressBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// Keeps 44 pixels at the right free for the button: in a bar 320 wide the scroll view gets 276,
// the button starts at 280 and the white box spans 6 to 270. The button is centred within the
// collapsed height at most, so it stays beside the first line when the bar grows.
void AddressBar::layoutParts()
{
    squareStripe_->setFrame(rect());
    scrollableContent_->setGeometry(0, 0, width() - 44, height());
    addButton_->move(width() - 40, (std::min(height(), kCollapsedHeight) - 32) / 2);
    roundedView_->setGeometry(6, 6, width() - 56, std::max(0, height() - 12));
    // Only grows the content, so a list taller than the bar is not cut off; updateAddressBar()
    // sets the exact height.
    content_->resize(scrollableContent_->width(), std::max(content_->height(), height()));
}

// Null for an index out of range, so callers can pass selectedAddress_ without testing for -1.
QLabel* AddressBar::labelOf(qsizetype index) const
{
    if (index < 0 || index >= addressList_.size())
        return nullptr;
    return qobject_cast<QLabel*>(addressList_[index].value(QStringLiteral("Label")).value<QObject*>());
}

QImage AddressBar::createGradient(QSize size, bool selected)
{
    // At least one pixel each way, since a painter cannot work on an empty image.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    const int top = selected ? 176 : 254;
    const int bottom = selected ? 215 : 208;
    gradient.setColorAt(0, QColor(top, top, top));
    gradient.setColorAt(1, QColor(bottom, bottom, bottom));
    painter.fillRect(image.rect(), gradient);
    return image;
}

void AddressBar::styleBubble(QLabel* label, bool selected)
{
    const int top = selected ? 176 : 254;
    const int bottom = selected ? 215 : 208;
    // Each arg() fills all places of the lowest marker left, so three calls serve the seven
    // places.
    label->setStyleSheet(QStringLiteral("QLabel{color:%1;border:1px solid rgb(183,183,183);border-radius:10px;"
                                        "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 rgb(%2,%2,%2),"
                                        "stop:1 rgb(%3,%3,%3));}")
                             .arg(QStringLiteral("black"))
                             .arg(top)
                             .arg(bottom));
    label->setProperty("selected", selected);
}

// The label gets its text, place and style only in updateAddressBar(), which the caller has to run
// afterwards.
void AddressBar::addEntry(QVariantMap entry)
{
    auto* label = new QLabel(content_);
    label->setFont(bubbleFont());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // A child added to a parent that is already visible stays hidden until it is shown.
    label->show();
    entry.insert(QStringLiteral("Label"), QVariant::fromValue(static_cast<QObject*>(label)));
    addressList_ << entry;
}

void AddressBar::addDestinationNumber(const QString& number)
{
    addEntry({{QStringLiteral("to"), number},
              {QStringLiteral("displayNumber"), number},
              {QStringLiteral("SipUser"), number.contains(QLatin1Char('@'))}});
    tfAddress_->setText(kBlank);
    updateAddressBar();
}

void AddressBar::addDestinationNumber(const QString& number, const QString& compositeName, const QString& displayNumber)
{
    addEntry({{QStringLiteral("to"), number},
              {QStringLiteral("displayNumber"), displayNumber},
              {QStringLiteral("Name"), compositeName},
              {QStringLiteral("CompositeName"), compositeName}});
    tfAddress_->setText(kBlank);
    updateAddressBar();
}

void AddressBar::addPickedNumber(const QString& callItem, const QString& name, bool sipUser)
{
    QString to = callItem;
    // Cuts a leading scheme: "sip:bob@host" becomes "bob@host". A value that begins with "+" is
    // kept whole, even with a colon in it.
    if (const qsizetype colon = to.indexOf(QLatin1Char(':')); colon >= 0 && !to.startsWith(QLatin1Char('+')))
        to = to.mid(colon + 1);
    addEntry({{QStringLiteral("to"), to}, {QStringLiteral("SipUser"), sipUser}, {QStringLiteral("Name"), name}});
    updateAddressBar();
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    // The focus event starts the editing again by way of eventFilter().
    tfAddress_->setFocus();
    if (delegate_)
        delegate_->setHiddenFromBar(false);
}

void AddressBar::contactsPickerCancelled()
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    if (delegate_)
        delegate_->setHiddenFromBar(false);
}

void AddressBar::addButtonPressed()
{
    // The selection is dropped before the picker opens, so a later Backspace starts by selecting
    // again instead of removing a bubble chosen earlier.
    if (QLabel* selected = labelOf(selectedAddress_))
        styleBubble(selected, false);
    selectedAddress_ = -1;
    // The contacts list is another subsystem's screen: it hands the picked number back through
    // addPickedNumber or contactsPickerCancelled of its "pickerDelegate".
    QWidget* picker = widgets::ScreenRegistry::make(QStringLiteral("ContactsPicker"));
    if (!picker)
        return;
    picker->setProperty("pickerDelegate", QVariant::fromValue(static_cast<QObject*>(this)));
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(picker);
    else
        delete picker;
}

// The expanded height follows the content between the two limits; beyond kMaxHeight the bar stops
// growing and the bubbles scroll.
QRect AddressBar::getAddressBarRect(bool collapsed) const
{
    const int height = collapsed ? kCollapsedHeight : std::clamp(contentHeight_, kCollapsedHeight, kMaxHeight);
    return {pos(), QSize(width(), height)};
}

void AddressBar::setHeightAnimated(int height)
{
    if (height == this->height())
        return;
    // The parts are laid out directly as well, because Qt holds back the resize event of a hidden
    // widget. Listeners of heightChanged() thus find them in place.
    resize(width(), height);
    layoutParts();
    emit heightChanged();
}

// Fills lines from left to right and puts the field into what remains. In a bar 320 wide the view
// has 276, so a full line is 276 - 10 - 6 = 260, and the first has 228 left beside the 32 of
// "To:". A text 80 wide makes a bubble of 100 at x 42; x moves to 148 and 122 remain. A text 110
// wide is not below 122 - 20, so it goes to the next line, where 260 are free.
void AddressBar::updateAddressBar()
{
    layoutParts();
    const QFontMetrics metrics(bubbleFont());
    const int xt = toLabel_->x();
    const int wt = toLabel_->width();
    const int fullWidth = std::max(60, scrollableContent_->width() - xt - 6);
    int x = xt + wt;
    int y = kFirstLineY;
    int free = fullWidth - wt;
    int onLine = 0;
    int line = 1;
    tfAddress_->setGeometry(x, y, free, kLineHeight);
    for (qsizetype i = 0; i < addressList_.size();) {
        QLabel* label = labelOf(i);
        if (!label) {
            ++i;
            continue;
        }
        const QString text = shownText(addressList_[i]);
        const int tw = metrics.horizontalAdvance(text);
        // The 20 pixels are the room around the text inside the bubble, 6 more separate it from
        // what follows.
        if (tw < free - 20) {
            const int bw = tw + 20;
            label->setText(text);
            const QRect frame(x, y + 2, bw, 20);
            // Bubbles that did not move keep their style, which saves setting the style sheet
            // again; the code that changes the selection restyles the labels itself.
            if (label->geometry() != frame) {
                label->setGeometry(frame);
                styleBubble(label, i == selectedAddress_);
            }
            x += bw + 6;
            free -= bw + 6;
            ++onLine;
            tfAddress_->setGeometry(x, y, free, kLineHeight);
            ++i;
            continue;
        }
        // The index stays, so the same entry is tried again on the new line. As onLine is 0 by
        // then, it is either placed or cut and the loop goes on.
        if (onLine > 0) {
            y = kFirstLineY + line * kLineHeight;
            ++line;
            x = xt;
            free = fullWidth;
            onLine = 0;
            tfAddress_->setGeometry(xt, y, fullWidth, kLineHeight);
            continue;
        }
        // Wider than an empty line: cut at the tail, and the field continues below.
        label->setText(metrics.elidedText(text, Qt::ElideRight, std::max(0, free - 20)));
        // Takes all that is free on the line. For the first entry that is the space beside "To:",
        // since nothing precedes it that would cause a line change.
        label->setGeometry(x, y + 2, free, 20);
        styleBubble(label, i == selectedAddress_);
        y = kFirstLineY + line * kLineHeight;
        ++line;
        x = xt;
        free = fullWidth;
        onLine = 0;
        tfAddress_->setGeometry(xt, y, fullWidth, kLineHeight);
        ++i;
    }
    // Ends below the line that holds the field, plus the 6 pixel margins above and below the white
    // box.
    contentHeight_ = y + kLineHeight + 12;
    content_->resize(scrollableContent_->width(), std::max(contentHeight_, height()));
    const QRect expanded = getAddressBarRect(false);
    if (expanded.height() != height())
        setHeightAnimated(expanded.height());
    // The field is on the last line, so the end of the content has to be in view.
    scrollableContent_->scrollToBottomAnimated(true);
    if (delegate_)
        delegate_->setEnableSendButton(!addressList_.isEmpty());
    roundedView_->setGeometry(roundedView_->x(), 6, roundedView_->width(), std::max(0, height() - 12));
}

void AddressBar::addressBarDidEndEditing() { textFieldDidEndEditing(); }

// Reached from a focus event and from touchAt(). The bar opens to the height of its content, and
// the delegate hears that the message is not what is being typed.
bool AddressBar::textFieldShouldBeginEditing()
{
    editing_ = true;
    setHeightAnimated(getAddressBarRect(false).height());
    if (delegate_)
        delegate_->setMessageBarForText(false);
    return true;
}

void AddressBar::textFieldDidEndEditing()
{
    const QString text = tfAddress_->text();
    // Text left in the field becomes a recipient. This comes before the collapse, because
    // updateAddressBar() opens the bar to its full height.
    if (!text.isEmpty() && text != kBlank)
        textFieldShouldReturn();
    editing_ = false;
    setHeightAnimated(getAddressBarRect(true).height());
    if (delegate_)
        delegate_->setMessageBarForText(true);
}

// Turns the typed text into an entry and puts the blank back. An empty or blank field adds
// nothing, so a second Return has no effect.
bool AddressBar::textFieldShouldReturn()
{
    const QString text = tfAddress_->text();
    if (text.isEmpty() || text == kBlank)
        return true;
    const QString trimmed = trimmedOfBlanks(text);
    if (trimmed.isEmpty()) {
        tfAddress_->setText(kBlank);
        return true;
    }
    // The number itself is shown unless a contact with a name is found; "to" keeps the typed
    // number either way.
    QString display = trimmed;
    if (core::Transform::hasTransformer(calling::kCtxCoreContactInexact)) {
        const QVariant contact = core::Transform::transform(trimmed, calling::kCtxCoreContactInexact);
        if (const auto object = core::objectOf(contact)) {
            const QString name = object->property("displayName").toString();
            if (!name.isEmpty())
                display = name;
        }
    }
    addEntry({{QStringLiteral("to"), trimmed},
              {QStringLiteral("displayNumber"), display},
              {QStringLiteral("SipUser"), trimmed.contains(QLatin1Char('@'))}});
    updateAddressBar();
    tfAddress_->setText(kBlank);
    return true;
}

// Returns whether the field may carry out the edit itself; on false the work is already done here.
// An insertion comes with length 0, a Backspace with length 1 and an empty replacement.
bool AddressBar::textFieldShouldChangeCharacters(int start, int length, const QString& replacement)
{
    const QString text = tfAddress_->text();
    // The blank goes before the first character enters, otherwise typing "5" would leave " 5".
    if (text == kBlank && !replacement.isEmpty()) {
        tfAddress_->setText(QString());
        return true;
    }
    if (start == 0 && length == 1 && text.size() == 1 && replacement.isEmpty()) {
        // Deleting the last typed character puts the blank back, so the next Backspace can reach
        // the bubbles.
        if (text != kBlank) {
            tfAddress_->setText(kBlank);
            return false;
        }
        if (addressList_.isEmpty())
            return false;
        // The first Backspace only marks the last bubble and the second removes it. One already
        // selected by touch goes at once.
        if (selectedAddress_ < 0) {
            selectedAddress_ = addressList_.size() - 1;
            if (QLabel* label = labelOf(selectedAddress_))
                styleBubble(label, true);
        } else {
            if (QLabel* label = labelOf(selectedAddress_))
                label->deleteLater();
            // The label is fetched before the entry goes, since the index would then name the
            // following one. For the same reason the selection is reset before the new layout.
            addressList_.removeAt(selectedAddress_);
            selectedAddress_ = -1;
            updateAddressBar();
        }
        scrollableContent_->scrollToBottomAnimated(true);
        return false;
    }
    return !(start == 0 && length == 1);
}

// The first touch only opens the bar. Later ones select a bubble, release it when it was selected
// already, or clear the selection when they hit none.
void AddressBar::touchAt(QPoint point)
{
    if (!editing_) {
        tfAddress_->setFocus();
        // Called directly too, since a field that already has the focus gets no new focus event.
        textFieldShouldBeginEditing();
        return;
    }
    if (point.y() > height())
        return;
    const int offset = scrollableContent_->verticalScrollBar()->value();
    for (qsizetype i = 0; i < addressList_.size(); ++i) {
        QLabel* label = labelOf(i);
        if (!label)
            continue;
        QRect frame = label->geometry();
        // Labels are placed within the scrolled content and the point within the bar: with a
        // scroll offset of 30, a label at y 50 is seen at 20.
        frame.translate(scrollableContent_->x(), scrollableContent_->y() - offset);
        if (!frame.adjusted(0, 0, 1, 1).contains(point))
            continue;
        if (i == selectedAddress_) {
            styleBubble(label, false);
            selectedAddress_ = -1;
        } else {
            if (QLabel* previous = labelOf(selectedAddress_))
                styleBubble(previous, false);
            selectedAddress_ = i;
            styleBubble(label, true);
        }
        return;
    }
    if (QLabel* previous = labelOf(selectedAddress_))
        styleBubble(previous, false);
    selectedAddress_ = -1;
}

// True swallows the event, false lets the field handle it.
bool AddressBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != tfAddress_)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn && !editing_)
        textFieldShouldBeginEditing();
    // Leaving the field for the message ends the recipients' editing, so that Send then sends; a
    // popup or another window taking the focus for a moment does not.
    if (event->type() == QEvent::FocusOut && editing_) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            textFieldDidEndEditing();
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Swallowed, so that Return adds a recipient and goes no further to the field or its
        // parents.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            textFieldShouldReturn();
            return true;
        }
        if (key->key() == Qt::Key_Backspace) {
            const int cursor = tfAddress_->cursorPosition();
            if (cursor == 0)
                return true;
            // The result is inverted: an edit that was refused or already done must not reach the
            // field. With "5" and the cursor at 1 the call covers start 0, length 1, puts the
            // blank in and stops the key.
            return !textFieldShouldChangeCharacters(cursor - 1, 1, QString());
        }
        // Called only to remove the blank. The result is not used, and the field then inserts the
        // character itself.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            textFieldShouldChangeCharacters(tfAddress_->cursorPosition(), 0, key->text());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace messaging
