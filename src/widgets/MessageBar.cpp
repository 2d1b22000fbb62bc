/*
 * Builds the message input bar in code and places its parts by hand. Both constructors run
 * loadFromNib, which creates the widgets under one main view, styles them and ends with a first
 * layout; after that each resize repeats the layout. Creation order matters, since later children
 * lie above earlier ones: the stripe is at the bottom, then the field's background, then the text
 * view and buttons.
 */
#include "widgets/MessageBar.h"

#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PictureTextView.h"
#include "widgets/SquareStripe.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QPushButton>

namespace widgets {

MessageBar::MessageBar(QWidget* parent)
    : QWidget(parent)
{
    loadFromNib();
}

MessageBar::MessageBar(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    loadFromNib();
}

void MessageBar::loadFromNib()
{
    // The main view doubles as the mark that the content exists, so a repeated call cannot build a
    // second set.
    if (mainView_)
        return;
    // The layout of the "MessageBar" interface file, built in code.
    mainView_ = new QWidget(this);
    squareStripe_ = new SquareStripe(mainView_);
    textFieldBackground_ = new ImageView(mainView_);
    setBackground(textFieldBackground_, QColor(0, 0, 0, 70));
    textView_ = new PictureTextView(mainView_);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->document()->setDocumentMargin(0);
    // Tab leaves the field for the next control, as in every other field: a keyboard user would
    // otherwise be held in the message and only type tab characters.
    textView_->setTabChangesFocus(true);
    textView_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
    emoButton_ = new QPushButton(QStringLiteral(":)"), mainView_);
    emoButton_->setFlat(true);
    sendButton_ = new QPushButton(QCoreApplication::translate("Localizable", "Send"), mainView_);
    sendButton_->setFlat(true);
    nameControl(textView_, QCoreApplication::translate("Localizable", "Message"));
    nameControl(emoButton_, QCoreApplication::translate("Localizable", "Smileys"));
    mainView_->show();

    squareStripe_->setShadowHeight(3);
    // Equals the send button's width in layOut, measured from the right bound; change the two
    // together.
    squareStripe_->setDividerPosition(64);
    squareStripe_->setDividerStickedToRightBound(true);
    squareStripe_->setDefaultStyle();
    QFont font;
    font.setPixelSize(14);
    textView_->setFont(font);
    layOut();
}

void MessageBar::resizeEvent(QResizeEvent*) { layOut(); }

void MessageBar::layOut()
{
    // Allows a layout before the content is built.
    if (!mainView_)
        return;
    const int w = width(), h = height();
    mainView_->setGeometry(0, 0, w, h);
    squareStripe_->setFrame(QRect(0, 0, w, h));
    // Keeps the buttons 3 short of the bottom, the same amount as the stripe's shadow height. The
    // qMax calls here stop a very small bar from giving negative sizes.
    const int band = qMax(0, h - 3);
    emoButton_->setGeometry(0, 0, 40, band);
    sendButton_->setGeometry(qMax(0, w - 64), 0, 64, band);
    // In a bar of 320 by 44 the band is 41, the send button starts at 256 and the text takes 204
    // by 29 from (44, 6). Its background then spans 40 to 252, from the emoticon button's edge to
    // 4 short of the send button.
    const QRect text(44, 6, qMax(0, w - 64 - 52), qMax(0, band - 12));
    textFieldBackground_->setGeometry(text.adjusted(-4, -2, 4, 2));
    textView_->setGeometry(text);
}

} // namespace widgets
