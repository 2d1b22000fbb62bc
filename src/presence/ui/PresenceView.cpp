/*
 * Builds the presence chooser and keeps the pending choice until it is accepted. The owner presets
 * status and message with setSelected(), a click on a status button replaces the pending status,
 * and the accept button hands status and current text to the delegate. Nothing is stored or
 * published here, and closing is left to the delegate. While the message is being edited, an event
 * filter on the parent ends the editing at the next tap.
 */
#include "presence/ui/PresenceView.h"

#include "presence/ui/PresenceButton.h"
#include "presence/ui/PresenceImages.h"
#include "presence/ui/PresenceViewDelegate.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/ViewTags.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

namespace presence_ui {

namespace {
// The line edit tells its owner when editing begins and ends.
class MessageField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Both callbacks are optional and run after QLineEdit has handled the focus change.
    std::function<void()> began, ended;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        if (began)
            began();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        if (ended)
            ended();
    }
};
} // namespace

PresenceView::PresenceView(QWidget* parent)
    : QWidget(parent)
{
    createSubviews();
}

PresenceView::PresenceView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    createSubviews();
}

// tapTarget_ is a QPointer, so it is already null if the watched widget went first.
PresenceView::~PresenceView()
{
    if (tapTarget_)
        tapTarget_->removeEventFilter(this);
}

void PresenceView::createSubviews()
{
    const bool tablet = widgets::Environment::isTablet();
    setAttribute(Qt::WA_TranslucentBackground);
    currentSelectedButtonId_ = 0;

    stripe_ = new widgets::UnderlayedStripe(tablet ? QRect(0, 0, 700, 92) : QRect(0, 0, 275, 60));
    stripe_->setLeftBackgroundImage(PresenceImages::named(QStringLiteral("compose_gradient")));
    stripe_->setRightBackgroundImage(PresenceImages::named(QStringLiteral("compose_tag")));
    stripe_->setLeftImage(PresenceImages::named(QStringLiteral("pen_icon")));
    stripe_->setSeamImage(PresenceImages::named(QStringLiteral("compose_seam")));
    stripe_->setRightText(QString());

    const int inset = tablet ? 20 : 10;
    // The stripe sits at 0,0 of the chooser, so positions taken from it can be used for the field,
    // which is a sibling and not a child of the stripe.
    const QRect right = stripe_->getRightPartFrame();
    auto* field = new MessageField();
    field->setGeometry(right.x() + inset, right.y() + inset, right.width() - 10, right.height() - 10);
    QFont font(QStringLiteral("KGBeginAgain"));
    font.setPixelSize(tablet ? 25 : 18);
    field->setFont(font);
    field->setPlaceholderText(widgets::localized("Set status message"));
    // A screen reader names the field by what it asks for, placeholder or not.
    field->setAccessibleName(widgets::localized("Set status message"));
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; border: none; }"));
    field->began = [this] { textFieldDidBeginEditing(); };
    field->ended = [this] { textFieldDidEndEditing(); };
    statusTextField_ = field;

    auto* accept = new QToolButton();
    accept->setIcon(QIcon(QPixmap::fromImage(PresenceImages::named(QStringLiteral("accept_icon")))));
    accept->setAutoRaise(true);
    accept->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The phone rectangle rounds to y 8 and stays 30x30. In both layouts the button starts 10
    // pixels right of the stripe, at 285 after 275 and at 710 after 700.
    accept->setGeometry(tablet ? QRect(710, 16, 45, 45) : QRectF(285, 7.5, 30, 30).toRect());
    accept->setIconSize(accept->size());
    accept->setAccessibleName(widgets::localized("Accept"));
    connect(accept, &QToolButton::clicked, this, &PresenceView::didAcceptChanges);
    acceptButton_ = accept;

    // The order sets the stacking: a later child lies above an earlier one, so the field must
    // follow the stripe or the stripe would cover it and take its clicks.
    accept->setParent(this);
    stripe_->setParent(this);
    statusTextField_->setParent(this);

    buttons_ = {PresenceButton::buttonOnline(), PresenceButton::buttonAway(), PresenceButton::buttonBusy(),
                PresenceButton::buttonOffline()};
    // Rows are 30 apart and begin right below the stripe: button tops are 60, 90, 120 and 150 on a
    // phone and 92, 122, 152 and 182 on a tablet.
    const int first = tablet ? 102 : 70;
    for (int i = 0; i < buttons_.size(); ++i) {
        PresenceButton* button = buttons_[i];
        button->setParent(this);
        button->setGeometry(40, first + 30 * i - 10, 90, 20);
        connect(button, &QAbstractButton::clicked, this, [this, button] { didSelectStatusButton(button); });
        button->show();
    }
}

// Matches buttons by tag: status 4 looks for 205 and marks away, while 0 looks for 201, which no
// button has. The status is stored as given, so accepting without a click returns the preset
// value.
void PresenceView::setSelected(int status, const QString& textStatus)
{
    for (PresenceButton* button : buttons_)
        button->setSelected(widgets::tagOf(button) == status + PresenceButton::TagBase);
    statusTextField_->setText(textStatus);
    currentSelectedButtonId_ = status;
}

void PresenceView::didSelectStatusButton(PresenceButton* button)
{
    // The tag gives the status back: 206 - 201 is 5, busy.
    currentSelectedButtonId_ = widgets::tagOf(button) - PresenceButton::TagBase;
    // Clearing every button first keeps the choice exclusive, since the buttons do not know of
    // each other.
    for (PresenceButton* other : buttons_)
        other->setSelected(false);
    button->setSelected(true);
}

// Reads the text at this moment, so edits count even if the field still has the focus. Without a
// delegate the click has no effect.
void PresenceView::didAcceptChanges()
{
    if (delegate_)
        delegate_->updatePresence(int(currentSelectedButtonId_), statusTextField_->text());
}

// Starts watching for taps. An earlier target is released first, because the parent may have
// changed since then and would otherwise stay filtered. The parent is preferred so that taps
// beside the chooser count too; a chooser without a parent watches itself.
void PresenceView::textFieldDidBeginEditing()
{
    if (tapTarget_)
        tapTarget_->removeEventFilter(this);
    tapTarget_ = parentWidget() ? parentWidget() : this;
    tapTarget_->installEventFilter(this);
}

void PresenceView::textFieldDidEndEditing()
{
    if (tapTarget_)
        tapTarget_->removeEventFilter(this);
    tapTarget_ = nullptr;
}

// Dropping the focus triggers the field's focus-out handler, which calls textFieldDidEndEditing()
// and so removes the filter.
void PresenceView::viewTapped()
{
    if (statusTextField_->hasFocus())
        statusTextField_->clearFocus();
}

bool PresenceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tapTarget_ && event->type() == QEvent::MouseButtonRelease)
        viewTapped();
    // The tap is observed and not consumed, so the watched widget still receives it.
    return QWidget::eventFilter(watched, event);
}

} // namespace presence_ui
