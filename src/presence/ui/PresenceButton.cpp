/*
 * Builds a clickable row from two child widgets, a painted dot and a label, and carries the status
 * it stands for in its widget tag. The four factories go through one helper that sets the colour,
 * text, accessible name and tag, and status() reads the tag back. Layout follows the widget's
 * height, and the button itself paints nothing.
 */
#include "presence/ui/PresenceButton.h"

#include "presence/ui/PresenceImages.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QPainter>

namespace presence_ui {

namespace {
// The filled circle with its white border.
class RoundView : public QWidget {
public:
    explicit RoundView(QWidget* parent)
        : QWidget(parent)
    {
        // Lets clicks on the dot reach the button underneath; otherwise the dot would be the
        // widget under the mouse.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(fill);
        // The half pixel inset keeps the 1 pixel border inside the widget: at 20x20 the outline
        // runs from 0.5 to 19.5.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};
} // namespace

PresenceButton::PresenceButton(QWidget* parent)
    : QAbstractButton(parent)
{
    createSubviews();
}

PresenceButton::PresenceButton(const QRect& frame, QWidget* parent)
    : QAbstractButton(parent)
{
    createSubviews();
    setGeometry(frame);
    // Qt holds back the resize event of a widget that is not yet shown, so the children are placed
    // here at once.
    setupSizes();
}

void PresenceButton::createSubviews()
{
    roundedView_ = new RoundView(this);
    statusLabel_ = widgets::plainLabel({}, this);
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSelected(false);
}

PresenceButton* PresenceButton::make(int status, const char* label)
{
    auto* button = new PresenceButton(QRect(30, 0, 80, 20));
    button->setRoundedViewColor(PresenceImages::colorOfStatus(status));
    button->setRightLabelText(widgets::localized(label));
    button->setAccessibleName(widgets::localized(label));
    // Online has status 2 and so gets tag 203; status() subtracts 201 to get 2 again.
    widgets::setTag(button, TagBase + status);
    return button;
}

PresenceButton* PresenceButton::buttonOnline() { return make(2, "online"); }
PresenceButton* PresenceButton::buttonAway() { return make(4, "away"); }
PresenceButton* PresenceButton::buttonBusy() { return make(5, "busy"); }
PresenceButton* PresenceButton::buttonOffline() { return make(3, "offline"); }

int PresenceButton::status() const { return int(widgets::tagOf(this)) - TagBase; }

void PresenceButton::setRoundedViewColor(const QColor& color)
{
    color_ = color;
    static_cast<RoundView*>(roundedView_)->fill = color;
    roundedView_->update();
}

void PresenceButton::setRightLabelText(const QString& text) { statusLabel_->setText(text); }

void PresenceButton::setSelected(bool selected)
{
    selected_ = selected;
    widgets::setTextColor(statusLabel_, selected ? QColor(0, 255, 0) : QColor(Qt::white));
}

void PresenceButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    setupSizes();
}

// The base class leaves this pure virtual, so it must exist; the dot and the label paint
// themselves.
void PresenceButton::paintEvent(QPaintEvent*) {}

// The dot takes a square of the full height and the label the rest: 80x20 gives a 20x20 dot and a
// 60 pixel label.
void PresenceButton::setupSizes()
{
    const int h = height();
    roundedView_->setGeometry(0, 0, h, h);
    statusLabel_->setGeometry(h, 0, width() - h, h);
}

} // namespace presence_ui
