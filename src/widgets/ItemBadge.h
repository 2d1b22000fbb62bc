#pragma once
// The round red badge with a white frame and a white number that menus put on their items; it
// takes no touches.
#include <QWidget>

namespace widgets {

class ItemBadge : public QWidget {
    Q_OBJECT
public:
    explicit ItemBadge(const QString& text, QWidget* parent = nullptr);

    // "%i" below 100, "+99" from 100 on.
    static QString textForCount(int count);

    QString text() const { return text_; }
    void setText(const QString& text);
    // Wide enough for the text at the badge's height.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace widgets
