/*
 * Drives a button through one rate enquiry: a press blocks further presses, shows the spinner and
 * asks the rates service, and the answer replaces the spinner with a title. The service gets a
 * separate listener rather than the button, and that listener passes the answer on through the
 * button's event queue. The block stays in force after the answer, so the title remains until
 * reset is called and frees the button for a new enquiry.
 */
#include "contacts/ui/CheckRateView.h"

#include "accounts/Keys.h"
#include "calling/Keys.h"
#include "calling/ValidationCenter.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/ScreenSupport.h"

#include <QPainter>
#include <QPointer>

namespace contacts_ui {

namespace {
QIcon currencyIcon()
{
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 2));
    p.drawEllipse(2, 2, 20, 20);
    QFont font = p.font();
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("$"));
    return QIcon(picture);
}
} // namespace

// The view is held by a QPointer, which turns null when the view is destroyed, so a listener that
// outlives it has nobody to tell.
class CheckRateView::Listener : public calling::CallRatesListener {
public:
    explicit Listener(CheckRateView* view)
        : view(view)
    {
    }
    void onCallRatesUpdate(const std::optional<calling::CallRateInfo>& rate, const QString& number,
                           qint64 account) override
    {
        QPointer<CheckRateView> target = view;
        // Queued, so the answer is shown in the view's thread even if the service calls from
        // another, and not inside the service's own call.
        QMetaObject::invokeMethod(
            target.data(),
            [target, rate, number, account] {
                if (target)
                    target->onCallRatesUpdate(rate, number, account);
            },
            Qt::QueuedConnection);
    }
    QPointer<CheckRateView> view;
};

CheckRateView::CheckRateView(QWidget* parent)
    : QPushButton(parent)
{
    setUp();
}

CheckRateView::CheckRateView(const QRect& frame, const QString& value, int checkRateType, QWidget* parent)
    : QPushButton(parent)
    , number(value)
    , type(checkRateType)
{
    setGeometry(frame);
    setUp();
}

CheckRateView::~CheckRateView() = default;

void CheckRateView::setUp()
{
    setObjectName(QStringLiteral("CheckRateView"));
    setIcon(currencyIcon());
    setFlat(true);
    listener = std::make_shared<Listener>(this);
    indicator = new widgets::ActivityIndicator(this);
    indicator->hide();
    connect(this, &QPushButton::pressed, this, &CheckRateView::dollarButtonPressed);
}

bool CheckRateView::indicatorShown() const { return indicator->isVisible(); }

void CheckRateView::reset()
{
    indicator->stopAnimating();
    indicator->hide();
    setIcon(currencyIcon());
    setText(QString());
    checking = false;
}

void CheckRateView::dollarButtonPressed()
{
    // Nothing has changed yet at this point, so without a default account the next press simply
    // tries again.
    if (!calling::ValidationCenter::defaultAccountExists())
        return;
    if (checking)
        return;
    checking = true;
    const auto service = core::Askable::askFor(calling::kCallRatesMgrInstance);
    if (!service) {
        // Nothing will answer: say so instead of spinning for good.
        LOGW("No call rates service for %@", number);
        showAnswer(std::nullopt);
        return;
    }
    setIcon(QIcon());
    // Sized at each press, since the button may have been resized after setUp.
    indicator->setGeometry(rect());
    indicator->show();
    indicator->startAnimating();
    service->checkCallRatesTo(number, -1, listener, false);
}

void CheckRateView::onCallRatesUpdate(const std::optional<calling::CallRateInfo>& rate, const QString&, qint64)
{
    showAnswer(rate);
}

QString CheckRateView::titleFor(const std::optional<calling::CallRateInfo>& rate, int accuracy, const QString& prefix,
                                const QString& suffix)
{
    // The checks go from the special to the plain: no answer, text only, barred, and last the
    // number. A rate of 0.5 with accuracy 2, prefix $, no suffix and info min reads $0.50 (min); a
    // negative accuracy counts as 0.
    if (!rate)
        return QStringLiteral("-,--");
    if (rate->useOnlyInfo)
        return prefix + rate->info + suffix;
    if (rate->callRate == -1)
        return widgets::localized("not allowed");
    return QStringLiteral("%1%2%3 (%4)")
        .arg(prefix, QString::number(rate->callRate, 'f', qMax(0, accuracy)), suffix, rate->info);
}

void CheckRateView::showAnswer(const std::optional<calling::CallRateInfo>& rate)
{
    indicator->stopAnimating();
    indicator->hide();
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    const QString prefix = core::accountValue(account, QStringLiteral("checkRate.currencySignPrefix")).toString();
    const QString suffix = core::accountValue(account, QStringLiteral("checkRate.currencySignSufix")).toString();
    const auto service = core::Askable::askFor(calling::kCallRatesMgrInstance);
    // The path without a service ends here too, so the service is asked for again and two decimals
    // are used when it is missing.
    const int accuracy = service ? service->getCallRatesAccuracy() : 2;
    setIcon(QIcon());
    setText(titleFor(rate, accuracy, prefix, suffix));
    setStyleSheet(QStringLiteral("color: white;"));
}

} // namespace contacts_ui
