#pragma once
// A strip with an icon centred in its left part and a right-aligned text in its right part.
#include "widgets/SquareStripe.h"

class QLabel;

namespace widgets {

class UnderlayedStripe : public SquareStripe {
    Q_OBJECT
public:
    explicit UnderlayedStripe(QWidget* parent = nullptr);
    explicit UnderlayedStripe(const QRect& frame, QWidget* parent = nullptr);
    static UnderlayedStripe* withDefaultStyle(QWidget* parent = nullptr);

    QImage leftImage() const;
    void setLeftImage(const QImage& image);
    QString rightText() const;
    void setRightText(const QString& text);
    void setRightTextFont(const QFont& font);
    ImageView* leftImageView() const { return leftImageView_; }
    QLabel* rightLabel() const { return rightLabel_; }

    // Never selected.
    bool selected() const { return false; }
    void setSelected(bool) {}

protected:
    void layoutContent() override;

private:
    void createContent();

    ImageView* leftImageView_ = nullptr;
    QLabel* rightLabel_ = nullptr;
};

} // namespace widgets
