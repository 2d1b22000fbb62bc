#pragma once
// A thin white line near the bottom of its frame with a short upward tick at each end.
#include <QWidget>

namespace widgets {

class UnderLineWithEnds : public QWidget {
    Q_OBJECT
public:
    explicit UnderLineWithEnds(const QRect& frame, QWidget* parent = nullptr);

    QWidget* line() const { return line_; }
    QWidget* leftBorder() const { return leftBorder_; }
    QWidget* rightBorder() const { return rightBorder_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSubviews();

    QWidget* line_ = nullptr;
    QWidget* rightBorder_ = nullptr;
    QWidget* leftBorder_ = nullptr;
};

} // namespace widgets
