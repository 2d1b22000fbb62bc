#pragma once
// One tile of the tile menu: a plate button that fills it and a badge made on the first non-zero
// count.
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace widgets {

class ItemBadge;
class UIPlateButton;
class UITilesViewController;

class UITilesItem : public QWidget {
    Q_OBJECT
public:
    UITilesItem(const QString& text, const QImage& image, QWidget* parent = nullptr);

    void setActionTarget(QObject* target, const char* action);
    QObject* target() const { return target_; }
    QByteArray action() const { return action_; }
    void setBadgesCount(int count);
    int badgesCount() const { return badgesCount_; }
    QString text() const;
    void setFrame(const QRect& frame);
    void calculateBadgeFrame();

    UIPlateButton* button() const { return button_; }
    // Null until a non-zero count.
    ItemBadge* badge() const { return badge_; }
    UITilesViewController* delegate() const { return delegate_; }
    void setDelegate(UITilesViewController* menu) { delegate_ = menu; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buttonTouched();
    void layOut();

    UIPlateButton* button_ = nullptr;
    ItemBadge* badge_ = nullptr;
    QPointer<QObject> target_;
    QByteArray action_;
    int badgesCount_ = 0;
    QPointer<UITilesViewController> delegate_;
};

} // namespace widgets
