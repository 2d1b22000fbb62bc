/*
 * Registers the profile header as a screen that can be created by name, and renders the open
 * presence chooser into an image. Rendering builds a temporary host widget with the header and a
 * popup around the chooser, fills them from the default account, lets Qt process events and grabs
 * the result. Animations are switched off for that time and put back afterwards.
 */
#include "presence/ui/PresenceScreens.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "presence/ui/PresenceView.h"
#include "presence/ui/SquareProfileHeaderView.h"
#include "presence/ui/WatcherQuestionAlert.h"
#include "widgets/GUICustomizer.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenPicture.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace presence_ui {

namespace {
// Closing the pictured popup needs nobody.
class NoOwner : public widgets::PopupWrappingViewDelegate {
public:
    void onPopupWrappingViewCloseButton(QWidget*) override {}
};
} // namespace

void PresenceScreens::install()
{
    WatcherQuestionAlert::install();
    // The factory runs for each header requested. A null account makes the header show the default
    // account.
    widgets::ScreenRegistry::registerScreen(QStringLiteral("SquareProfileHeaderView"), [] {
        auto* header = new SquareProfileHeaderView();
        header->setAccount(nullptr);
        header->setTapEnabled(true);
        return header;
    });
}

QStringList PresenceScreens::sceneNames() { return {QStringLiteral("presenceChooser")}; }

QImage PresenceScreens::renderScene(const QString& name)
{
    if (!sceneNames().contains(name))
        return {};
    // The earlier state is kept so that it can be restored after the grab. With animations on, the
    // picture could catch the popup half way through its opening.
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    QWidget host;
    host.setGeometry(widgets::Environment::keyWindowBounds());
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeAppBackground(&host);
    auto* header = new SquareProfileHeaderView(QRect(0, 0, host.width(), 100), &host);
    header->setAccount(nullptr);
    header->checkPresence();
    auto* chooser = new PresenceView(QRect(5, 0, 310, 320));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // Presets the chooser from the stored choice; without an account it shows online with an empty
    // message.
    const auto account = core::Askable::askFor(accounts::kAccountsAccountsDef);
    if (account)
        chooser->setSelected(account->valueForKey(QStringLiteral("presenceStatus")).toInt(),
                             account->valueForKey(QStringLiteral("presenceMsg")).toString());
    else
        chooser->setSelected(2, QString());
    NoOwner owner;
    auto* popup = widgets::PopupWrappingView::popupWithView(chooser, &owner);
    popup->makeCloseButtonHidden(true);
    // Placing the popup inside the host puts it in the grabbed picture, above the header that was
    // added before it.
    popup->setParent(&host);
    popup->setGeometry(host.rect());
    host.show();
    popup->show();
    // A few rounds of the event loop let the show, layout and paint events, and those they post in
    // turn, run before the grab.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QImage picture = host.grab().toImage();
    widgets::Environment::setAnimationsEnabled(animated);
    return picture;
}

// An unknown name yields a null image from renderScene(); the valid names are passed along with
// it.
bool PresenceScreens::saveScene(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(renderScene(name), name, file, sceneNames());
}

} // namespace presence_ui
