#pragma once
// Shows the default account's registration state ("accounts.accounts.def") with an icon, and
// refreshes itself every 4 seconds while it is inside a view.
#include <QLabel>

class QTimer;

namespace widgets {

class ImageView;

class SipStatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit SipStatusLabel(QWidget* parent = nullptr);

    void updateView();
    void updateOnMainThread();
    ImageView* statusImage() const { return statusImage_; }
    // The name of the icon shown ("accept_icon_online" or "decline_icon_offline").
    QString statusImageName() const { return statusImageName_; }
    bool refreshScheduled() const;

private:
    ImageView* statusImage_ = nullptr;
    QString statusImageName_;
    QTimer* refresh_ = nullptr;
};

} // namespace widgets
