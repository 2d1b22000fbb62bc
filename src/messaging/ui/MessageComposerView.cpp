/*
 * Lays out and drives the composer of a conversation: the content on top, the message bar below
 * it, and the emoticon keyboard or toolbar at the bottom edge. resizeEvent places all the parts
 * and is also called directly when a part is shown or hidden. Typing, emoticon keys and
 * setMessageText lead to changeEditBox, which fits the bar's height to the text and refreshes the
 * send button. Both paths end by giving the content the room that is left. Whether the emoticon
 * keyboard is open is kept in the emoticon button's "tag" property.
 */
#include "messaging/ui/MessageComposerView.h"

#include "calling/ValidationCenter.h"
#include "messaging/ui/TextTransformer.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/MessageBar.h"
#include "widgets/PictureTextView.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

namespace messaging {

MessageComposerView::MessageComposerView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    mainView_ = new QWidget(this);
    mainView_->setGeometry(QRect(QPoint(0, 0), frame.size()));
    contentParentView_ = new QWidget(mainView_);
    messageBar_ = new widgets::MessageBar(mainView_);
    sendButton_ = messageBar_->sendButton();
    emoButton_ = messageBar_->emoButton();
    textView_ = messageBar_->textView();
    textFieldBackground_ = messageBar_->textFieldBackground();
    sendButton_->setEnabled(false);
    emoButton_->setProperty("tag", 0);
    // One button has two roles; the mode is read at the click, so switching it needs no new
    // connection.
    connect(sendButton_, &QPushButton::clicked, this, [this] {
        if (doneMode_)
            doneAction();
        else
            sendAction();
    });
    connect(emoButton_, &QPushButton::clicked, this, &MessageComposerView::emoButtonPressed);
    // The field shows the emoticons as the bubbles will, while its text keeps their codes.
    textView_->setPictures(EmoKeyboard::emotsDict());
    connect(textView_, &QPlainTextEdit::textChanged, this, &MessageComposerView::changeEditBox);
    connect(textView_, &QPlainTextEdit::textChanged, this, &MessageComposerView::describeText);
    textView_->installEventFilter(this);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageBar_->installEventFilter(this);

    // Just the height of these sizes lasts, 264 or 216, since resizeEvent stretches the keyboard
    // to the composer's width.
    emoKeyboard_
        = new EmoKeyboard(widgets::Environment::isTablet() ? QRect(0, 0, 768, 264) : QRect(0, 0, 320, 216), mainView_);
    emoKeyboard_->setDelegate(this);
    emoKeyboard_->setAutoFillBackground(true);
    QPalette palette = emoKeyboard_->palette();
    // An alpha of 217 out of 255 leaves the background about 85 percent opaque.
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 217));
    emoKeyboard_->setPalette(palette);
    emoKeyboard_->hide();
    // Esc from the field or a key of the keyboard (a key passes it on to the keyboard).
    emoKeyboard_->installEventFilter(this);

    toolbar_ = new QWidget(mainView_);
    toolbar_->setAutoFillBackground(true);
    toolbar_->setStyleSheet(QStringLiteral("background: rgb(60, 66, 80);"));
    leftToolbarButton_ = new QPushButton(widgets::localized("Delete"), toolbar_);
    rightToolbarButton_ = new QPushButton(widgets::localized("Forward"), toolbar_);
    leftToolbarButton_->setObjectName(QStringLiteral("deleteButton"));
    rightToolbarButton_->setObjectName(QStringLiteral("forwardButton"));
    for (QPushButton* button : {leftToolbarButton_, rightToolbarButton_})
        button->setStyleSheet(QStringLiteral("color: white;"));

    addressBar_ = new AddressBar(mainView_);
    addressBar_->setDelegate(this);
    connect(addressBar_, &AddressBar::heightChanged, this, &MessageComposerView::addressBarResized);
    addressBar_->hide();
    // The height must be set before the first layout, which keeps the bar's current height if that
    // is above kBarHeight.
    messageBar_->resize(frame.width(), kBarHeight);
    // Called by hand to place the parts at once; null will do because the event is not read. It
    // touches nearly every child, so it has to stay after their creation.
    resizeEvent(nullptr);
}

MessageComposerView::~MessageComposerView() = default;

bool MessageComposerView::emoKeyboardShown() const { return emoButton_->property("tag").toInt() == 1; }

// Zero for a closed keyboard lets resizeEvent use one formula for both cases.
int MessageComposerView::keyboardHeight() const { return emoKeyboardShown() ? emoKeyboard_->height() : 0; }

void MessageComposerView::resizeEvent(QResizeEvent*)
{
    const int w = width();
    const int h = height();
    mainView_->setGeometry(0, 0, w, h);
    contentParentView_->setGeometry(0, 0, w, h);
    addressBar_->setGeometry(0, 0, w, addressBar_->height());
    addressBar_->updateAddressBar();
    // With a height of 480 and a keyboard of 216 open, the bar ends at 264, right on top of the
    // keyboard.
    const int bottom = h - keyboardHeight();
    const int barHeight = std::max(kBarHeight, messageBar_->height());
    // A hidden bar is moved below the edge, not hidden, and keeps the height its text gave it.
    messageBar_->setGeometry(0, barShown_ ? bottom - barHeight : h, w, barHeight);
    emoKeyboard_->setGeometry(0, h - emoKeyboard_->height(), w, emoKeyboard_->height());
    // A toolbar hidden by its screen takes no room.
    toolbar_->setGeometry(0, barShown_ || toolbar_->isHidden() ? h : h - 40, w, 40);
    leftToolbarButton_->setGeometry(0, 0, 64, 40);
    // In a narrow composer the button stops at 64 and does not cover the left one: a width of 100
    // would otherwise put it at 36.
    rightToolbarButton_->setGeometry(std::max(64, w - 64), 0, 64, 40);
    // Slid below the composer's edge, the toolbar's buttons are out of sight: a screen reader
    // and Tab must not find them there.
    for (QPushButton* button : {leftToolbarButton_, rightToolbarButton_})
        button->setVisible(!barShown_);
    layoutRow();
    // Has to come last, as it reads the new positions of the bar and the toolbar.
    setContentViewRectWhenToolbarHidden(barShown_);
}

bool MessageComposerView::escapeClosesKeyboard(QEvent* event)
{
    // Taken before the screen's own Esc, which would leave the conversation: the keyboard closes
    // first and the field keeps the focus.
    if (!emoKeyboardShown() || !widgets::takeEscapeFirst(event))
        return false;
    // Just the key press toggles the keyboard. Any other event taken for the same Esc is
    // swallowed, as a second toggle would open the keyboard again.
    if (event->type() == QEvent::KeyPress)
        emoButtonPressed();
    return true;
}

bool MessageComposerView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == textView_ || watched == emoKeyboard_) && escapeClosesKeyboard(event))
        return true;
    if (watched == messageBar_ && event->type() == QEvent::Resize) {
        // The bar lays its own parts out first.
        QMetaObject::invokeMethod(
            this, [this] { layoutRow(); }, Qt::QueuedConnection);
        // Laid out now and again by the queued call: a filter runs before the bar handles the
        // resize itself, and the bar may still move the send button this row is measured against.
        layoutRow();
    }
    if (watched == textView_) {
        if (event->type() == QEvent::FocusIn && !textEditing_) {
            textEditing_ = true;
            changeEditBox();
        } else if (event->type() == QEvent::FocusOut && textEditing_) {
            // The flag is cleared in every case, but the bar is refitted here just while the
            // address bar shows; resignFirstResponder refits it on its own.
            textEditing_ = false;
            if (addressBarVisible_)
                changeEditBox();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Backspace) {
                // With a selection, or at the start of the text, the field handles the key itself.
                // When shouldChangeText returns false it has already removed a whole code, so the
                // key is consumed, else one more character would go.
                const QTextCursor cursor = textView_->textCursor();
                if (!cursor.hasSelection() && cursor.position() > 0
                    && !shouldChangeText(cursor.position() - 1, 1, QString()))
                    return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessageComposerView::layoutRow()
{
    const int h = messageBar_->height() - 3;
    int x = 10;
    if (leftButton_) {
        leftButton_->move(5, (h - leftButton_->height()) / 2);
        x = leftButton_->width() + 10;
    }
    emoButton_->setGeometry(x, (h - 32) / 2, 32, 32);
    // right() is the last column inside the button: at x 10 and 32 wide it is 41, so 1 leads past
    // the button and 5 is the gap, which puts the field at 47.
    const int left = emoButton_->geometry().right() + 1 + 5;
    const int right = sendButton_->x() - 5;
    // The send button is placed by the bar, so the field ends 5 before it. The lower limit of 0
    // keeps a very narrow or low bar from giving a negative size.
    textFieldBackground_->setGeometry(left, 6, std::max(0, right - left), std::max(0, h - 12));
    textView_->setGeometry(textFieldBackground_->geometry().adjusted(5, 2, -5, -2));
}

QString MessageComposerView::getMessageText() const { return textView_->text(); }

void MessageComposerView::describeText()
{
    // A screen reader finds a picture's placeholder character in the text: the description says
    // the text with each emoticon by its name, as the bubble of the sent message will.
    textView_->setAccessibleDescription(textView_->showsPictures() ? TextTransformer::spokenText(getMessageText())
                                                                   : QString());
}

void MessageComposerView::setMessageText(const QString& text)
{
    textView_->setPlainText(text);
    changeEditBox();
    setContentViewRect();
}

QList<QVariantMap> MessageComposerView::getAdresses() const { return addressBar_->addressList(); }

void MessageComposerView::addNumber(const QString& number) { addressBar_->addDestinationNumber(number); }

void MessageComposerView::addDestinationNumber(const QString& number, const QString& compositeName,
                                               const QString& displayNumber)
{
    addressBar_->addDestinationNumber(number, compositeName, displayNumber);
}

// Showing the address bar holds Send back whatever the text is, and hiding it lets the text decide
// again. A call that changes nothing returns early, so it does not overwrite that flag.
void MessageComposerView::setAddressBarVisible(bool visible)
{
    if (visible == addressBarVisible_)
        return;
    addressBarVisible_ = visible;
    addressBar_->setVisible(visible);
    if (visible) {
        addressBar_->raise();
        externalEnableSendButton_ = false;
    } else {
        externalEnableSendButton_ = true;
    }
    enableSend();
}

void MessageComposerView::addressBarResized() { setContentViewRect(); }

void MessageComposerView::setContentView(QWidget* view)
{
    if (contentView_ && contentView_ != view)
        contentView_->setParent(nullptr);
    contentView_ = view;
    if (!view)
        return;
    view->setParent(contentParentView_);
    view->lower();
    view->setGeometry(0, 0, width(), messageBar_->y());
    // Needed because setParent hides a widget, even one that was visible before.
    view->show();
    setContentViewRect();
}

void MessageComposerView::setLeftButton(QWidget* button)
{
    // The old button stays in the bar, hidden, so that it is freed with it.
    if (leftButton_ && leftButton_ != button)
        leftButton_->hide();
    leftButton_ = button;
    if (button) {
        button->setParent(messageBar_->mainView());
        button->show();
    }
    // The button's width moves the emoticon button and the field, so the row is laid out again,
    // also when the button was removed.
    layoutRow();
}

void MessageComposerView::showMessageBar(bool show, int)
{
    // The second argument is not used: the bar jumps to its place without any animation.
    barShown_ = show;
    resizeEvent(nullptr);
}

void MessageComposerView::setContentViewRectWhenToolbarHidden(bool hidden)
{
    if (!contentView_)
        return;
    // The lower limit of the content is the top of whichever part is in sight, the message bar or
    // the toolbar.
    const int reference = hidden ? messageBar_->y() : toolbar_->y();
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(contentView_.data())) {
        QScrollBar* bar = scroll->verticalScrollBar();
        // Each pass scrolls the content to its end, and since changeEditBox comes through here,
        // typing does so too.
        bar->setValue(bar->maximum() > 0 ? bar->maximum() : 0);
    }
    const int top
        = addressBarVisible_ && contentView_->parentWidget() == contentParentView_ ? addressBar_->height() : 0;
    // The address bar takes its height from the top: with 40 for it and a reference of 400, the
    // content starts at 40 and is 360 high.
    contentView_->setGeometry(0, top, width(), std::max(0, reference - top));
}

int MessageComposerView::heightForText(bool focused, double measuredHeight)
{
    if (!focused || measuredHeight == 0)
        return kBarHeight;
    // Whole lines of 18 are counted and the rest is cut off: 18 gives 48, 36 gives 66, and 40
    // still counts as two lines and gives 66. Below 18 the count is 0, which must be caught
    // because the unsigned lines - 1 would wrap round.
    const auto lines = static_cast<unsigned>(measuredHeight / 18);
    return lines == 0 ? kBarHeight : int(18 * (lines - 1) + 20 + 28);
}

QRect MessageComposerView::getMessageBarRect(const QRect& frame) const
{
    double measured = 0;
    if (textEditing_) {
        const QFontMetricsF metrics(textView_->font());
        measured = metrics
                       .boundingRect(QRectF(0, 0, std::max(1, textView_->width() - 16), 1e5), Qt::TextWordWrap,
                                     textView_->measuredText())
                       .height();
        // An empty field counts as 0 whatever the metrics say, so heightForText answers
        // kBarHeight.
        if (textView_->document()->isEmpty())
            measured = 0;
    }
    int h = heightForText(textEditing_, measured);
    // The bar grows upwards, its lower edge staying put. If it ended at 400 and needs 84, it
    // starts at 316; with a minimum of 330 it loses 14, becoming 70 high, and still ends at 400.
    int y = frame.y() + frame.height() - h;
    if (y < minMessageBarOriginY_) {
        h -= minMessageBarOriginY_ - y;
        y = minMessageBarOriginY_;
    }
    return {frame.x(), y, frame.width(), h};
}

void MessageComposerView::changeEditBox()
{
    const QRect current = messageBar_->geometry();
    QRect next = getMessageBarRect(current);
    // Without text the bar goes back to kBarHeight on the same lower edge, whether or not the
    // field has the focus.
    if (getMessageText().isEmpty())
        next = QRect(current.x(), current.y() + current.height() - kBarHeight, current.width(), kBarHeight);
    // The delegate hears of real changes alone. The new geometry also reaches eventFilter as a
    // resize, which lays the row out again.
    if (next != current) {
        messageBar_->setGeometry(next);
        if (delegate_)
            delegate_->messageBarSizeChanged(messageBar_);
    }
    enableSend();
    setContentViewRectWhenToolbarHidden(barShown_);
}

void MessageComposerView::resizeEmoKeyboardInOrientation(int orientation)
{
    emoKeyboard_->setButtonsForOrientation(orientation);
}

void MessageComposerView::enableSend()
{
    // In done mode the button ends the address entry and must stay enabled even with no text.
    if (doneMode_)
        return;
    // A valid upload is enough without text, but neither counts while the address bar holds Send
    // back.
    sendButton_->setEnabled((!getMessageText().isEmpty() || uploadUrl_.isValid()) && externalEnableSendButton_);
}

bool MessageComposerView::becomeFirstResponder()
{
    if (textEditing_)
        return false;
    textView_->setFocus();
    // Focus normally sets this through eventFilter; setting it here covers a window that is not
    // active, where no focus event comes.
    textEditing_ = true;
    changeEditBox();
    return true;
}

bool MessageComposerView::resignFirstResponder()
{
    if (!textEditing_)
        return false;
    textView_->clearFocus();
    textEditing_ = false;
    // With the flag cleared, heightForText answers kBarHeight, so the bar shrinks although the
    // text stays in it.
    changeEditBox();
    return true;
}

void MessageComposerView::setMessageBarForText(bool text)
{
    if (leftButton_)
        leftButton_->setAttribute(Qt::WA_TransparentForMouseEvents, !text);
    emoButton_->setEnabled(text);
    textFieldBackground_->setAttribute(Qt::WA_TransparentForMouseEvents, !text);
    if (!text) {
        if (delegate_)
            delegate_->hideMenus();
        doneMode_ = true;
        // Set directly, because enableSend does nothing in done mode. For the same reason the mode
        // is left below before enableSend is called.
        sendButton_->setEnabled(true);
        return;
    }
    doneMode_ = false;
    enableSend();
}

// Finishes the address being typed and moves the focus to the message. The mode itself is not
// changed here; setMessageBarForText(true) ends it.
void MessageComposerView::doneAction()
{
    addressBar_->addressBarDidEndEditing();
    addressBar_->tfAddress()->clearFocus();
    becomeFirstResponder();
}

void MessageComposerView::sendAction()
{
    // Without a default account the press has no effect, and text and focus stay as they are.
    if (!calling::ValidationCenter::defaultAccountExists())
        return;
    if (addressBarVisible_) {
        // An address still being typed is completed first, so that the delegate finds it in the
        // list when it sends. The text is left for the delegate to clear.
        addressBar_->addressBarDidEndEditing();
        addressBar_->tfAddress()->clearFocus();
    }
    resignFirstResponder();
    if (delegate_)
        delegate_->sendButtonPressed();
}

void MessageComposerView::emoButtonPressed()
{
    const bool show = !emoKeyboardShown();
    // The tag must change before resizeEvent, which reads it through keyboardHeight to place the
    // bar.
    emoButton_->setProperty("tag", show ? 1 : 0);
    emoKeyboard_->setVisible(show);
    if (show)
        emoKeyboard_->raise();
    resizeEvent(nullptr);
    // The focus goes back to the field, where typing goes on and where the event filter catches
    // Esc.
    textView_->setFocus();
}

void MessageComposerView::emoTapped(const QString& text)
{
    textView_->insertText(text);
    changeEditBox();
}

// True tells the caller to make the change itself; false says the deletion has been done here. If
// {x} were a known code, deleting the last character of "Hi {x}" has start 5 and open 3: positions
// 3 to 5 go together, "Hi " remains and the answer is false.
bool MessageComposerView::shouldChangeText(int start, int length, const QString& replacement)
{
    if (!replacement.isEmpty())
        return true;
    // Positions are the field's own: a picture is one character there, and goes as one anyway.
    // A code still written out (one without a picture) goes whole.
    const QString text = textView_->toPlainText();
    if (length != 1 || start < 0 || start >= text.size() || text[start] != QLatin1Char('}'))
        return true;
    const qsizetype open = text.lastIndexOf(QLatin1Char('{'), start);
    if (open < 0)
        return true;
    const QString span = text.mid(open, start - open + 1);
    for (const QString& code : EmoKeyboard::emotsArray()) {
        if (!span.contains(code))
            continue;
        // Within one pair of braces a code can only be the whole span.
        QTextCursor cursor = textView_->textCursor();
        cursor.setPosition(int(open));
        // A cursor position lies between characters, so start + 1 is what takes the closing brace
        // in.
        cursor.setPosition(int(start + 1), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        textView_->setTextCursor(cursor);
        return false;
    }
    // Braces around no known code are plain text: one character goes.
    return true;
}

void MessageComposerView::backSpaceTapped()
{
    QTextCursor cursor = textView_->textCursor();
    // Follows the same rule as the Backspace key in eventFilter: the single character is deleted
    // here just when no whole code was removed.
    if (!getMessageText().isEmpty() && cursor.position() > 0 && shouldChangeText(cursor.position() - 1, 1, QString())) {
        cursor.deletePreviousChar();
        textView_->setTextCursor(cursor);
    }
    changeEditBox();
}

} // namespace messaging
