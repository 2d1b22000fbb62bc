/*
 * Draws a button from per-state tables instead of letting QPushButton paint it. The setters write
 * to two places: the shown tables, which paintEvent reads, and the kept arrays, which hold both
 * looks of the button. startButtonMode refills the shown tables from the kept arrays, so titles
 * set while button mode is on come back when it ends. A state without its own picture or title
 * falls back to Normal at paint time.
 */
#include "widgets/PushButton.h"

#include "widgets/ActivityIndicator.h"
#include "widgets/KeyboardAccess.h"

#include <QFontMetricsF>
#include <QPainter>

namespace widgets {

namespace {
// Slot of a state in titles_; -1 makes setTitle skip keeping a title for any other state.
int titleIndex(int state)
{
    switch (state) {
    case PushButton::Normal: return 0;
    case PushButton::Selected: return 1;
    case PushButton::Highlighted: return 2;
    default: return -1;
    }
}
} // namespace

PushButton::PushButton(QWidget* parent)
    : QPushButton(parent)
{
    setUp();
}

PushButton::PushButton(const QRect& frame, QWidget* parent)
    : QPushButton(parent)
{
    setGeometry(frame);
    setUp();
}

// Until initActivityIndicator adopts it, the indicator belongs to no widget and would outlive the button.
PushButton::~PushButton()
{
    if (activityIndicator_ && !activityIndicator_->parent())
        delete activityIndicator_;
}

void PushButton::setUp()
{
    setFlat(true);
    makeKeyboardReachable(this);
    outlineOnFocus(this);
    activityIndicator_ = new ActivityIndicator;
}

void PushButton::setContentRect(const QRectF& rect)
{
    contentRect_ = rect;
    update();
}

QRectF PushButton::contentRectForBounds(const QRectF&) const { return contentRect_; }
QRectF PushButton::imageRectForContentRect(const QRectF&) const { return contentRect_; }

// The Normal title is measured whichever state is painted, and the box starts at y =
// content.height(). With content (0, 0, 100, 60) and a title 40 wide, x is (100 - 40) / 2 = 30 and
// y is 60.
QRectF PushButton::titleRectForContentRect(const QRectF& content) const
{
    const QString normal = shownTitles_.value(Normal);
    if (normal.isEmpty())
        return {content.x() + content.width() / 2, content.height(), 0, 0};
    const QSizeF size = QFontMetricsF(font()).size(Qt::TextSingleLine, normal);
    return {content.x() + (content.width() - size.width()) / 2, content.height(), size.width(), size.height()};
}

void PushButton::setTitle(const QString& title, int state)
{
    if (mode_ == 0)
        shownTitles_.insert(state, title);
    // The title is painted, not the platform text, so assistive technology needs it told.
    if (state == Normal && !title.isEmpty())
        nameControl(this, title);
    const int index = titleIndex(state);
    if (index >= 0)
        titles_[index] = title;
    update();
}

void PushButton::setBackgroundImage(const QImage& image, int state)
{
    switch (state) {
    case Normal:
        shownBackgrounds_.insert(Normal, image);
        backgrounds_[0] = image;
        break;
    // Both share slot 1, so the later of the two is what startButtonMode(0) puts back for both.
    case Highlighted:
    case Selected:
        shownBackgrounds_.insert(state, image);
        backgrounds_[1] = image;
        break;
    // Kept only: the picture shows after the next startButtonMode call with a nonzero mode.
    case ButtonModeNormal: backgrounds_[2] = image; break;
    case ButtonModePressed: backgrounds_[3] = image; break;
    default: return;
    }
    update();
}

void PushButton::setImage(const QImage& image, int state)
{
    images_.insert(state, image);
    update();
}

void PushButton::applyBackgrounds(int normalIndex, int pressedIndex)
{
    shownBackgrounds_.insert(Normal, backgrounds_[normalIndex]);
    shownBackgrounds_.insert(Selected, backgrounds_[pressedIndex]);
    shownBackgrounds_.insert(Highlighted, backgrounds_[pressedIndex]);
}

void PushButton::startButtonMode(int mode)
{
    mode_ = mode;
    // The order must match titleIndex, as i also picks the slot in titles_.
    const int states[3] = {Normal, Selected, Highlighted};
    for (int i = 0; i < 3; ++i) {
        if (mode != 0)
            shownTitles_.remove(states[i]);
        else
            shownTitles_.insert(states[i], titles_[i]);
    }
    if (mode != 0)
        applyBackgrounds(2, 3);
    else
        applyBackgrounds(0, 1);
    update();
}

void PushButton::initActivityIndicator()
{
    // The button owns the indicator from here, so the destructor leaves it to Qt. The centre comes
    // from the present size and is not updated here on a resize: 100 by 60 gives (50, 20).
    activityIndicator_->setParent(this);
    activityIndicator_->setCenter(QPointF(width() / 2.0, height() / 2.0 - 10));
}

int PushButton::currentState() const
{
    // Pressed wins over checked, so a checked button shows its Highlighted look while held down.
    if (isDown())
        return Highlighted;
    if (isChecked())
        return Selected;
    return Normal;
}

void PushButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int state = currentState();
    QImage background = shownBackgrounds_.value(state);
    if (background.isNull())
        background = shownBackgrounds_.value(Normal);
    if (!background.isNull())
        p.drawImage(QRectF(rect()), background);
    QImage image = images_.value(state);
    if (image.isNull())
        image = images_.value(Normal);
    const QRectF content = contentRectForBounds(rect());
    if (!image.isNull() && !content.isEmpty())
        p.drawImage(imageRectForContentRect(content), image);
    QString title = shownTitles_.value(state);
    if (title.isEmpty())
        title = shownTitles_.value(Normal);
    if (!title.isEmpty()) {
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(titleRectForContentRect(content), Qt::AlignCenter, title);
    }
}

} // namespace widgets
