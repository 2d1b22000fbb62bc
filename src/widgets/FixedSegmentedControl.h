#pragma once
// The segmented control of the contacts and recents screens: segment images fitted to its
// height and shown in their own colours.
#include <QImage>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace widgets {

class FixedSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit FixedSegmentedControl(QWidget* parent = nullptr);
    explicit FixedSegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int numberOfSegments() const;
    void insertSegment(const QString& title);
    // An image taller than the control is redrawn H x H (not keeping its proportions).
    void setImage(const QImage& image, int forSegmentAtIndex);
    QImage imageForSegmentAtIndex(int index) const;
    static QImage fittedImage(const QImage& image, int height);

    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    void setWidth(int width, int forSegmentAtIndex);
    int widthForSegmentAtIndex(int index) const;
    QToolButton* segment(int index) const;

signals:
    void valueChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSegments();

    QList<QToolButton*> segments_;
    QList<QImage> images_;
    QList<int> widths_;
    int selected_ = -1;
};

} // namespace widgets
