#pragma once
// One row of the "more" menu: a strip with the entry's icon and title, and an optional
// accessory (the entry's badge) at its right end.
#include <QWidget>

namespace widgets {
class UnderlayedStripe;
} // namespace widgets

namespace shell {

class UnderlayedMoreCell : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* ReuseIdentifier = "UnderlayedCell";

    explicit UnderlayedMoreCell(QWidget* parent = nullptr);

    widgets::UnderlayedStripe* stripe() const { return stripe_; }
    // The cell takes ownership; null removes the accessory.
    void setAccessoryView(QWidget* accessory);
    QWidget* accessoryView() const { return accessory_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutAccessory();

    widgets::UnderlayedStripe* stripe_ = nullptr;
    QWidget* accessory_ = nullptr;
};

} // namespace shell
