#pragma once
// The flat "square" band: two background images meeting at a divider, a column of small seam
// images along the divider (sub-views tagged 101 and up), and a shadow under the band.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace widgets {

class ImageView;

class SquareStripe : public QWidget {
    Q_OBJECT
public:
    static constexpr int FirstSeamTag = 101;

    // Builds the sub-views; the first frame change lays them out.
    explicit SquareStripe(QWidget* parent = nullptr);
    // Builds the sub-views and lays them out in the frame.
    explicit SquareStripe(const QRect& frame, QWidget* parent = nullptr);
    // A strip with the default images.
    static SquareStripe* withDefaultStyle(QWidget* parent = nullptr);

    // Every frame change lays the strip out again.
    void setFrame(const QRect& frame);

    void setDefaultStyle();
    bool isDefaultStyle() const { return isDefaultStyle_; }
    // Tints the default images; tinting twice gives what tinting once gives.
    void colorize(const QColor& color);

    double dividerPosition() const { return dividerPosition_; }
    void setDividerPosition(double position);
    bool dividerStickedToRightBound() const { return dividerStickedToRightBound_; }
    void setDividerStickedToRightBound(bool sticked);

    void setLeftBackgroundImage(const QImage& image);
    void setRightBackgroundImage(const QImage& image);
    void setLeftBackgroundColor(const QColor& color);
    void setRightBackgroundColor(const QColor& color);
    QImage seamImage() const { return seamImage_; }
    void setSeamImage(const QImage& image);

    QRect getLeftPartFrame() const;
    QRect getRightPartFrame() const;
    ImageView* leftBackground() const { return leftBackground_; }
    ImageView* rightBackground() const { return rightBackground_; }

    double shadowHeight() const { return shadowHeight_; }
    void setShadowHeight(double height);
    void setShadowHidden(bool hidden);
    void setShadowImage(const QImage& image);
    ImageView* shadow() const { return shadow_; }

    qint64 numberOfSeams() const { return numberOfSeams_; }
    // The seam views in tag order.
    QList<QWidget*> seams() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void setupSizes();
    void recreateSeamsWithForce(bool force);
    // Where a subclass places its own content after the parts moved.
    virtual void layoutContent() {}

private:
    void createSubviews();
    void layoutParts(int top, int partHeight);

    ImageView* leftBackground_ = nullptr;
    ImageView* rightBackground_ = nullptr;
    ImageView* shadow_ = nullptr;
    QImage seamImage_;
    // Kept in tag order, so that finding them costs nothing: a bubble of a long text has thousands.
    QList<QWidget*> seams_;
    qint64 numberOfSeams_ = 0;
    bool isDefaultStyle_ = false;
    bool dividerStickedToRightBound_ = false;
    double dividerPosition_ = 64;
    double shadowHeight_ = 15;
    QSize laidOutSize_{-1, -1};
};

} // namespace widgets
