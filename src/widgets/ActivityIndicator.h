#pragma once
// The spinning wheel of the call widgets (the platform's large white style): hidden while stopped.
#include <QWidget>

class QTimer;

namespace widgets {

class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // Places the indicator's centre at a point of its parent.
    void setCenter(const QPointF& centre);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int step_ = 0;
};

} // namespace widgets
