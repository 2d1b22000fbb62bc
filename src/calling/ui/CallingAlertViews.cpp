#include "calling/ui/CallingAlertViews.h"

#include "calling/CallingAlerts.h"
#include "core/GuiThread.h"
#include "widgets/SquareAlertView.h"

#include <QObject>

namespace calling_ui {

namespace {

// Lives as a child of its alert, so it is there for the tap and goes with the alert.
class Answer : public QObject, public widgets::SquareAlertViewDelegate {
public:
    Answer(widgets::SquareAlertView* alert, std::function<void(int)> tapped)
        : QObject(alert)
        , tapped(std::move(tapped))
    {
    }
    void squareAlertView(widgets::SquareAlertView*, qint64 index) override
    {
        if (tapped)
            tapped(int(index));
    }

private:
    std::function<void(int)> tapped;
};

void present(const calling::AlertRequest& request)
{
    // Logic may raise an alert from a reply or engine thread; the alert is made where widgets live.
    if (!core::isGuiThread()) {
        core::postToGuiThread([request] { present(request); });
        return;
    }
    CallingAlertViews::alertFor(request)->show();
}

} // namespace

void CallingAlertViews::install() { calling::CallingAlerts::setPresenter(&present); }

void CallingAlertViews::uninstall() { calling::CallingAlerts::setPresenter(nullptr); }

widgets::SquareAlertView* CallingAlertViews::alertFor(const calling::AlertRequest& request)
{
    auto* alert = new widgets::SquareAlertView;
    alert->setObjectName(QStringLiteral("callingAlert"));
    alert->setAlertTitle(request.title);
    alert->setMessage(request.message);
    // An empty main title is the kit's localized "OK".
    alert->setButtonTitle(request.mainButton.isEmpty() ? QString() : request.mainButton);
    alert->setButtonImage(request.mainImage);
    alert->setOtherButtonTitles(request.otherButtons);
    if (!request.otherImages.isEmpty())
        alert->setOtherButtonImages(request.otherImages);
    alert->setSAVAlignment(request.alignment);
    alert->setIsVertical(true);
    alert->setDelegate(new Answer(alert, request.tapped));
    return alert;
}

} // namespace calling_ui
