/*
 * Shows the default account's header strip over a settings area and binds both again on each show
 * event. viewWillAppear() gives the account to the strip and asks the PBX helper for the profile;
 * when the fetch reports back, the hosted settings screen is made anew. The strip's avatar block
 * opens a side menu whose actions reach the avatar service under the key that avatarKey() derives
 * from the strip's account, so the account must be set there first. A chosen file goes from
 * openPicker() to imagePickerDidFinish(), and each way out ends in closePicker().
 */
#include "profile/ui/PBXProfileViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "contacts/AvatarsManager.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "presence/ui/Keys.h"
#include "presence/ui/PbxHelper.h"
#include "presence/ui/PresenceImages.h"
#include "presence/ui/SquareProfileHeaderView.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/TopBarControl.h"

#include <QFileDialog>
#include <QImageReader>
#include <QToolButton>

namespace profile_ui {

namespace {

constexpr int kHeaderHeight = 100;

std::shared_ptr<accounts::Member> defaultAccount() { return core::Askable::askFor(accounts::kAccountsAccountsDef); }

// Null when the service is not registered; that is logged here, so callers only need to test the
// result.
std::shared_ptr<contacts::AvatarsManager> avatars()
{
    const auto manager = core::Askable::askFor(contacts::kAvatarMgrInstance);
    if (!manager)
        LOGE("No avatar service (avatarMgr.instance) for the own picture");
    return manager;
}

} // namespace

PBXProfileViewController::PBXProfileViewController(QWidget* parent)
    : QWidget(parent)
{
    resize(widgets::Environment::keyWindowBounds().size());
    const int width = this->width() > 0 ? this->width() : 320;
    headerView_ = new widgets::ImageView(this);
    headerView_->setGeometry(0, 0, width, kHeaderHeight);
    // The strip is inset by 10 at the top and bottom: with a header of 100 it covers 10 to 90.
    sphv_ = new presence_ui::SquareProfileHeaderView(QRect(0, 10, width, kHeaderHeight - 20), this);
    settingsView_ = new QWidget(this);
    settingsView_->setGeometry(0, kHeaderHeight, width, height() - kHeaderHeight);
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeAppBackground(this);
        customizer->customizeProfileHeaderBackground(headerView_);
    }
}

PBXProfileViewController::~PBXProfileViewController() = default;

void PBXProfileViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

// The authname wins over the username: with an empty authname and the username "100" the key is
// "acc:100". Without an account the key is an empty URL.
QUrl PBXProfileViewController::avatarKey() const
{
    const auto account = sphv_->account();
    if (!account)
        return {};
    return QUrl(
        QStringLiteral("acc:%1").arg(account->authname().isEmpty() ? account->username() : account->authname()));
}

void PBXProfileViewController::viewWillAppear()
{
    if (const auto bar = core::Askable::askFor(widgets::kDorvoViewsTopBar))
        bar->setMode(0);
    const auto account = defaultAccount();
    sphv_->setAccount(account);
    if (const auto helper = core::Askable::askFor(presence_ui::kPbxHelper)) {
        // The fetch may report back after the page is gone; the guarded pointer is null then and
        // nothing is reloaded.
        QPointer<PBXProfileViewController> self(this);
        helper->fetchProfile(account, [self] {
            if (self)
                self->reloadSettingsView();
        });
    } else {
        LOGE("The PBX profile screen needs \"pbx.helper\"");
    }
    sphv_->setAllowAvatarMaximize(false);
    sphv_->setTapEnabled(true);
    // The bare this is enough here: the strip is a child of the page and goes away with it.
    sphv_->setOnAvatarPressedBlock([this] { showSelectAvatar(); });
}

void PBXProfileViewController::reloadSettingsView()
{
    // Counts the attempts, including those for which the registry has no screen.
    ++settingsReloads_;
    // Deleted at once, not later, so the old and the new screen never lie over each other in the
    // settings area.
    delete hosted_.data();
    hosted_ = widgets::ScreenRegistry::make(QStringLiteral("SettingsScreen.") + SettingsScreenName);
    if (!hosted_)
        return;
    hosted_->setParent(settingsView_);
    hosted_->setGeometry(settingsView_->rect());
    hosted_->show();
}

void PBXProfileViewController::showSelectAvatar()
{
    // The menu is built on the first tap and kept; later taps only toggle it.
    if (!avatarChooseMenu_) {
        // bottom() is the last row inside the strip, hence the 1. A strip from 10 to 90 has its
        // bottom at 89, which puts the menu at 110.
        const int top = sphv_->geometry().bottom() + 1 + 20;
        avatarChooseMenu_ = new widgets::AnimatedSideMenu(QRect(0, top, 10, 40), this);
        avatarChooseMenu_->setAnimationView(this);
        avatarChooseMenu_->setDirection(1);
        avatarChooseMenu_->setAnimationDuration(0.3);
        avatarChooseMenu_->setAutoFillBackground(true);
        QPalette palette = avatarChooseMenu_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.9f, 0.9f, 1.0f));
        avatarChooseMenu_->setPalette(palette);
        const std::pair<const char*, void (PBXProfileViewController::*)()> items[] = {
            {"refresh_icon_grey", &PBXProfileViewController::refreshAvatar},
            {"eraser_small", &PBXProfileViewController::eraseAvatar},
            {"file_icon", &PBXProfileViewController::showGallery},
            {"foto_icon", &PBXProfileViewController::showPhotoPicker},
        };
        for (const auto& [name, action] : items) {
            auto* button = new QToolButton();
            button->setAutoRaise(true);
            button->setIcon(QIcon(QPixmap::fromImage(presence_ui::PresenceImages::named(QLatin1String(name)))));
            button->setAccessibleName(QLatin1String(name));
            connect(button, &QToolButton::clicked, this, action);
            avatarChooseMenu_->addButton(button);
        }
        // Moved left by its own width, read after the buttons went in, so it starts just outside
        // the page's left edge.
        avatarChooseMenu_->move(avatarChooseMenu_->x() - avatarChooseMenu_->width(), avatarChooseMenu_->y());
        avatarChooseMenu_->setShown(false);
        // The menu's own show() takes a flag, so the widget itself is made visible through the
        // base class, while the menu still counts as slid out.
        avatarChooseMenu_->QWidget::show();
        avatarChooseMenu_->raise();
    }
    avatarChooseMenu_->showHide();
}

void PBXProfileViewController::refreshAvatar()
{
    if (avatarChooseMenu_)
        avatarChooseMenu_->show(false);
    const auto manager = avatars();
    if (!manager)
        return;
    sphv_->avatarIsSending();
    // The entry is invalidated before the picture is asked for again under the same key.
    manager->invalidateAvatarForUid(avatarKey());
    const QImage picture = manager->avatarForId(avatarKey(), true);
    (void)picture; // the new picture arrives as an avatar event
}

void PBXProfileViewController::eraseAvatar()
{
    if (avatarChooseMenu_)
        avatarChooseMenu_->show(false);
    if (const auto manager = avatars()) {
        manager->invalidateAvatarForUid(avatarKey());
        // A null image under the key stands for having no picture.
        manager->setAvatar(QImage(), avatarKey());
    }
}

void PBXProfileViewController::openPicker(const QString& caption)
{
    if (avatarChooseMenu_)
        avatarChooseMenu_->show(false);
    // Only one picker is tracked, so an earlier one is closed before the new one takes its place.
    closePicker();
    // No camera here: both entries pick a file.
    auto* dialog = new QFileDialog(this, caption);
    // A native dialog would not follow the geometry set below.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(tr("Pictures and videos (*.png *.jpg *.jpeg *.gif *.bmp *.mp4 *.mov)"));
    dialog->setGeometry(rect().adjusted(15, 15, -15, -15));
    // The name filter lets videos through too, but a file that cannot be decoded gives a null
    // image, is passed on as no picture and only closes the picker.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        QImageReader reader(file);
        const QImage picture = reader.read();
        imagePickerDidFinish(picture, !picture.isNull());
    });
    connect(dialog, &QFileDialog::rejected, this, &PBXProfileViewController::closePicker);
    picker_ = dialog;
    dialog->open();
}

void PBXProfileViewController::showGallery() { openPicker(tr("Choose a picture")); }

void PBXProfileViewController::showPhotoPicker() { openPicker(tr("Take a picture")); }

void PBXProfileViewController::imagePickerDidFinish(const QImage& picture, bool isPicture)
{
    if (isPicture && !picture.isNull()) {
        if (const auto manager = avatars()) {
            // Marked as sending only once the service is known to be there, so the strip does not
            // wait for a picture that nobody stores.
            sphv_->avatarIsSending();
            manager->setAvatar(picture, avatarKey());
        }
    }
    closePicker();
}

void PBXProfileViewController::onPopupWrappingViewCloseButton(QWidget*) { closePicker(); }

void PBXProfileViewController::closePicker()
{
    if (picker_) {
        picker_->hide();
        // closePicker() also runs from the dialog's own signals, where deleting the sender at once
        // would pull it away in mid-call.
        picker_->deleteLater();
    }
    picker_ = nullptr;
}

} // namespace profile_ui
