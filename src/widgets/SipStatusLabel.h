#pragma once
// Shows the default account's registration state ("accounts.accounts.def") with an icon, and
// follows each account state the accounts manager tells. It paints its own background, so its
// text stays readable over any menu background.
#include <QLabel>

namespace widgets {

class ImageView;

class SipStatusLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int IconSide = 20;

    explicit SipStatusLabel(QWidget* parent = nullptr);
    static QColor textColour();
    static QColor backgroundColour();

    void updateView();
    ImageView* statusImage() const { return statusImage_; }
    // The name of the icon shown ("accept_icon_online" or "decline_icon_offline").
    QString statusImageName() const { return statusImageName_; }
    // True from the making: with no accounts manager yet, it follows the one announced later.
    bool followsAccountStates() const { return following_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeIcon();
    void followAccountStates();

    ImageView* statusImage_ = nullptr;
    QString statusImageName_;
    bool following_ = false;
};

} // namespace widgets
