#pragma once
// Shows the default account's registration state ("accounts.accounts.def") with an icon, and
// refreshes itself every 4 seconds while it is inside a view. It paints its own background, so
// its text stays readable over any menu background.
#include <QLabel>

class QTimer;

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
    void updateOnMainThread();
    ImageView* statusImage() const { return statusImage_; }
    // The name of the icon shown ("accept_icon_online" or "decline_icon_offline").
    QString statusImageName() const { return statusImageName_; }
    bool refreshScheduled() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeIcon();

    ImageView* statusImage_ = nullptr;
    QString statusImageName_;
    QTimer* refresh_ = nullptr;
};

} // namespace widgets
