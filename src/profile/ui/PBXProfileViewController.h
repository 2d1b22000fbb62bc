#pragma once
// The profile screen of the PBX edition: the default account's header with its own avatar and
// presence, over the settings the PBX helper ("pbx.helper") fetched; a side menu reloads, erases
// or picks the own avatar, kept by the avatar service under "acc:" and the account's name.
#include "widgets/PopupProtocols.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace widgets {
class AnimatedSideMenu;
class ImageView;
} // namespace widgets

namespace presence_ui {
class SquareProfileHeaderView;
}

namespace profile_ui {

class PBXProfileViewController : public QWidget, public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
public:
    // The settings-file screen the settings view shows.
    static inline const QString SettingsScreenName = QStringLiteral("account");

    explicit PBXProfileViewController(QWidget* parent = nullptr);
    ~PBXProfileViewController() override;

    void viewWillAppear();
    void showSelectAvatar();
    void refreshAvatar();
    void eraseAvatar();
    void showGallery();
    void showPhotoPicker();
    // What the picker handed back: a picture is stored, anything else only closes the picker.
    void imagePickerDidFinish(const QImage& picture, bool isPicture);
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    // Builds the hosted settings view again.
    void reloadSettingsView();

    presence_ui::SquareProfileHeaderView* header() const { return sphv_; }
    widgets::AnimatedSideMenu* avatarChooseMenu() const { return avatarChooseMenu_; }
    QWidget* settingsView() const { return settingsView_; }
    int settingsReloads() const { return settingsReloads_; }
    QUrl avatarKey() const;
    QWidget* picker() const { return picker_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openPicker(const QString& caption);
    void closePicker();

    widgets::ImageView* headerView_ = nullptr;
    presence_ui::SquareProfileHeaderView* sphv_ = nullptr;
    QWidget* settingsView_ = nullptr;
    QPointer<QWidget> hosted_;
    widgets::AnimatedSideMenu* avatarChooseMenu_ = nullptr;
    QPointer<QWidget> picker_;
    int settingsReloads_ = 0;
};

} // namespace profile_ui
