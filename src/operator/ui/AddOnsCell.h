#pragma once
// A row of the shop: a product with its price at the right, or a text line (waiting lines with a
// spinner), on the shared stripe.
#include <QWidget>

class QLabel;

namespace widgets {
class ActivityIndicator;
class SquareStripe;
} // namespace widgets

namespace operator_ui {

class AddOnsCell : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 PriceLabelTag = 11;

    explicit AddOnsCell(QWidget* parent = nullptr);

    void showText(const QString& text, bool spinning);
    // "--" and greyed texts when the product cannot be bought.
    void showProduct(const QString& title, const QString& detail, const QString& price, bool available);

    QLabel* titleLabel() const { return title; }
    QLabel* detailLabel() const { return detail; }
    // Null for text rows.
    QLabel* priceLabel() const { return price; }
    widgets::ActivityIndicator* spinner() const { return indicator; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();

    widgets::SquareStripe* stripe = nullptr;
    QLabel* title = nullptr;
    QLabel* detail = nullptr;
    QLabel* price = nullptr;
    widgets::ActivityIndicator* indicator = nullptr;
};

} // namespace operator_ui
