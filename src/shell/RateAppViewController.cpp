/*
 * Lays out the rating prompt and turns its two buttons into stored answers. The tick has no member
 * of its own: it is the inverse of the declined flag in the user defaults, read afresh each time.
 * RateApp reads the same flags later to decide whether to ask again.
 */
#include "shell/RateAppViewController.h"

#include "core/Format.h"
#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "shell/RateApp.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace shell {

namespace {
// Must match the keys in RateApp.cpp, or the answers given here would not be found there.
const QString DeclinedToRate = QStringLiteral("kRateAppDeclinedToRate");
const QString RatedCurrentVersion = QStringLiteral("kRateAppRatedCurrentVersion");
} // namespace

RateAppViewController::RateAppViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RateAppViewController"));
    // The child positions below are fixed and fit this size only.
    resize(280, 270);
    setAutoFillBackground(true);
    rateAppLabel_ = new QLabel(this);
    rateAppLabel_->setGeometry(20, 20, 240, 110);
    rateAppLabel_->setWordWrap(true);
    rateAppLabel_->setAlignment(Qt::AlignCenter);
    remindMeButton_ = new QPushButton(this);
    remindMeButton_->setGeometry(20, 140, 32, 32);
    remindMeButton_->setIconSize(QSize(28, 28));
    remindMeButton_->setFlat(true);
    remindMeLabel_ = new QLabel(widgets::localized("rate_app_remind_later"), this);
    remindMeLabel_->setGeometry(60, 140, 200, 32);
    rateButton_ = new QPushButton(widgets::localized("Rate"), this);
    rateButton_->setGeometry(40, 190, 200, 50);
    rateAppLabel_->setText(core::format(widgets::localized("rate_app_description"), platform::Bundle::displayName()));
    connect(remindMeButton_, &QPushButton::clicked, this, &RateAppViewController::remindMeButtonPressed);
    connect(rateButton_, &QPushButton::clicked, this, &RateAppViewController::rateAppButtonPressed);
    showRemindMeState();
    makeViewShine(rateButton_);
}

bool RateAppViewController::remindMeTicked() const
{
    return !platform::UserDefaults::standard().boolValue(DeclinedToRate);
}

// Call after each change of the flag, as the button does not follow it by itself. If the image is
// missing, a check mark or circle character shows the state instead.
void RateAppViewController::showRemindMeState()
{
    const QImage image = widgets::ShellImages::named(remindMeTicked() ? QStringLiteral("accept_icon.png")
                                                                      : QStringLiteral("circle_icon.png"));
    remindMeButton_->setIcon(QIcon(QPixmap::fromImage(image)));
    remindMeButton_->setText(image.isNull() ? (remindMeTicked() ? QStringLiteral("\u2713") : QStringLiteral("\u25CB"))
                                            : QString());
}

// Storing the old tick as the new declined flag flips the state: ticked means declined is false,
// so true is stored and the tick disappears. The next press stores false and it returns.
void RateAppViewController::remindMeButtonPressed()
{
    platform::UserDefaults::standard().setObject(DeclinedToRate, remindMeTicked());
    showRemindMeState();
}

// The rated flag is stored first and does not depend on the store page opening; failures there are
// only logged. The prompt is dismissed in each case.
void RateAppViewController::rateAppButtonPressed()
{
    platform::UserDefaults::standard().setObject(RatedCurrentVersion, true);
    const QUrl store = RateApp::storeUrl();
    if (!store.isValid())
        LOGE("No store address for this build");
    else if (!widgets::Environment::openUrl(store))
        LOGE("The store page %@ could not be opened", store.toDisplayString());
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

// Puts a yellow glow behind the view and lets it swell from 10 to 24 and back, 15 times 700 ms, so
// 10.5 seconds. With animations off the glow stays still at 10.
void RateAppViewController::makeViewShine(QWidget* view)
{
    auto* shadow = new QGraphicsDropShadowEffect(view);
    shadow->setColor(Qt::yellow);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    view->setGraphicsEffect(shadow);
    if (widgets::Environment::animationDuration() == 0)
        return;
    // A widget has no scale: the shadow's pulse stands for it.
    shine_ = new QPropertyAnimation(shadow, "blurRadius", this);
    shine_->setDuration(700);
    shine_->setKeyValueAt(0, 10.0);
    shine_->setKeyValueAt(0.5, 24.0);
    shine_->setKeyValueAt(1, 10.0);
    shine_->setLoopCount(15);
    // The effect belongs to the view and can be gone before the animation ends, so it is checked
    // before use.
    QPointer<QGraphicsDropShadowEffect> effect(shadow);
    connect(shine_, &QPropertyAnimation::finished, this, [effect] {
        if (effect)
            effect->setBlurRadius(0);
    });
    // The animation deletes itself when it stops, and shine_, a QPointer, then becomes null.
    shine_->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace shell
