/*
 * Builds the dimmed backdrop, bubble and buttons once in the constructor, then fills, measures and
 * places them each time a hint is shown. Showing ends by handing the widget to the presenter from
 * the registry. A button press goes back through that presenter first and then to the delegate, so
 * the answer arrives after the dismissal was requested. The bubble and both buttons share one
 * picture, drawn by a nine-part stretch that keeps its corners unscaled.
 */
#include "widgets/HintViewController.h"

#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/KitImages.h"
#include "widgets/PlainLabel.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace widgets {

namespace {
const int Cap = 25;
const int InitialLabelHeight = 240; // the label's height before any text is laid out
const int ButtonHeight = 40;

// Draws the image stretched from caps of 25 points on every side.
void drawCapped(QPainter& p, const QRect& target, const QImage& source)
{
    if (source.isNull())
        return;
    const int w = target.width(), h = target.height(), iw = source.width(), ih = source.height();
    // The cap shrinks for small pictures so that a middle strip remains to stretch: a 60 x 60
    // source keeps 25, a 40 x 40 one gets 40 / 2 - 1 = 19, leaving 2 pixels between the caps.
    const int c = qMin(Cap, qMin(iw, ih) / 2 - 1);
    // Four cut positions per axis bound three bands. The outer bands are c wide in both source and
    // target, so only the middle band changes size.
    const int xs[4] = {0, c, w - c, w}, ys[4] = {0, c, h - c, h};
    const int sxs[4] = {0, c, iw - c, iw}, sys[4] = {0, c, ih - c, ih};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            p.drawImage(QRect(target.x() + xs[k], target.y() + ys[r], xs[k + 1] - xs[k], ys[r + 1] - ys[r]), source,
                        QRect(sxs[k], sys[r], sxs[k + 1] - sxs[k], sys[r + 1] - sys[r]));
}

// Replaces the plain stretch of ImageView, which would distort the bubble's corners as the text
// makes it taller or wider.
class CappedImage : public ImageView {
public:
    using ImageView::ImageView;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        drawCapped(p, rect(), image());
    }
};

class BubbleButton : public QPushButton {
public:
    BubbleButton(const QImage& background, QWidget* parent)
        : QPushButton(parent)
        , background_(background)
    {
        setFlat(true);
        // The height matters here, because showHint reads it back to size the bubble; the width is
        // replaced there.
        resize(100, ButtonHeight);
        makeKeyboardReachable(this);
        outlineOnFocus(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawCapped(p, rect(), background_);
        // The pressed look is a faint dark veil, since this paint handler draws everything itself
        // and takes no pressed state from the style.
        if (isDown())
            p.fillRect(rect().adjusted(4, 4, -4, -4), QColor(0, 0, 0, 30));
        p.setPen(QColor(60, 50, 20));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QImage background_;
};
} // namespace

HintViewController::HintViewController(QWidget* parent)
    : QWidget(parent)
{
    viewDidLoad();
}

void HintViewController::viewDidLoad()
{
    const QImage tooltip = KitImages::named(QStringLiteral("tooltip.png"));
    // Sized once from the key window; showHint derives the bubble's width and position from this
    // size.
    setGeometry(Environment::keyWindowBounds());
    setBackground(this, QColor(0, 0, 0, int(0.75 * 255)));
    bubble_ = new QWidget(this);
    contentView_ = new CappedImage(tooltip, bubble_);
    textLabel_ = widgets::plainLabel({}, bubble_);
    textLabel_->setWordWrap(true);
    textLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textLabel_->resize(200, InitialLabelHeight);
    leftBtn_ = new BubbleButton(tooltip, bubble_);
    rightBtn_ = new BubbleButton(tooltip, bubble_);
    connect(leftBtn_, &QPushButton::clicked, this, &HintViewController::onLeftButtonPress);
    connect(rightBtn_, &QPushButton::clicked, this, &HintViewController::onRightButtonPress);
    // Esc answers as the plain acknowledgement does, never as "don't show again".
    closeOnEscape(this, [this] { onRightButtonPress(); });
}

void HintViewController::showHint(const QString& text)
{
    showHint(text, QCoreApplication::translate("Localizable", "Dismiss"),
             QCoreApplication::translate("Localizable", "OK"));
}

void HintViewController::showHint(const QString& text, const QString& leftTitle, const QString& rightTitle)
{
    setTag(this, 0);
    textLabel_->setText(text);
    leftBtn_->setText(leftTitle);
    rightBtn_->setText(rightTitle);
    // A label is not a button, so this sets the accessible name without adding a tooltip.
    nameControl(textLabel_, text);

    const int bubbleWidth = int(width() * 0.75);
    // Leaves 10 points on each side of the text. With a hint 400 wide, the bubble is 300 and the
    // text 280.
    const int textWidth = bubbleWidth - 20;
    const QRect needed = QFontMetrics(textLabel_->font())
                             .boundingRect(QRect(0, 0, textWidth, textLabel_->height()), Qt::TextWordWrap, text);
    const int textHeight = qMin(needed.height(), textLabel_->height());
    // The sum is 28 above the text, the text, 20 down to the buttons, their height and 20 below. A
    // text 100 high gives 208, with the button row at 148 and its end at 188.
    const int bubbleHeight = textHeight + 40 + leftBtn_->height() + 28;
    bubble_->setGeometry((width() - bubbleWidth) / 2, (height() - bubbleHeight) / 2, bubbleWidth, bubbleHeight);
    contentView_->setGeometry(bubble_->rect());
    contentView_->lower();
    textLabel_->setGeometry(10, 28, textWidth, textHeight);
    // The buttons share the row under the text; the right one takes all of it when alone.
    const int rowY = 28 + textHeight + 20;
    // With neither a key to remember nor a delegate to tell, the left button would do nothing
    // beyond closing, so it is left out.
    const bool leftShown = !dissmisKey_.isEmpty() || delegate_;
    leftBtn_->setVisible(leftShown);
    // Three gaps of 10 surround two equal buttons: a bubble of 300 gives halves of 135, at 10 and
    // at 155.
    const int half = (bubbleWidth - 30) / 2;
    leftBtn_->setGeometry(10, rowY, half, ButtonHeight);
    rightBtn_->setGeometry(leftShown ? 20 + half : 10, rowY, leftShown ? half : bubbleWidth - 20, ButtonHeight);

    const auto presenter = ViewPresenter::fromRegistry();
    if (!presenter) {
        LOGE("No full-screen presenter for the hint %@", text);
        // Without a presenter the hint stays laid out but is neither presented nor focused.
        return;
    }
    presenter->pressentFullScreenViewController(this);
    // Enter then answers with the right button at once, through the key filter added by
    // makeKeyboardReachable.
    rightBtn_->setFocus(Qt::PopupFocusReason);
}

void HintViewController::onLeftButtonPress()
{
    // The presenter may delete the hint: keep what is needed first.
    HintViewControllerDelegate* delegate = delegate_;
    const QString key = dissmisKey_;
    if (const auto presenter = ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    if (delegate)
        delegate->onHintButtonPressed(0);
    // Written after the delegate has been told, from the local copy, so no member is read once the
    // presenter has been called.
    if (!key.isEmpty())
        platform::UserDefaults::standard().setObject(key, true);
}

void HintViewController::onRightButtonPress()
{
    HintViewControllerDelegate* delegate = delegate_;
    if (const auto presenter = ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    if (delegate)
        delegate->onHintButtonPressed(1);
}

} // namespace widgets
