#pragma once
// A red rounded badge with a white number, as page buttons and menu rows show counters.
#include <QLabel>

namespace widgets {

class BadgeView : public QLabel {
    Q_OBJECT
public:
    explicit BadgeView(const QString& text = QString(), QWidget* parent = nullptr);

    QString badgeText() const { return text(); }
    void setBadgeText(const QString& text);
    // The size the text needs, at least a circle.
    QSize wantedSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace widgets
