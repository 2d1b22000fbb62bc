#pragma once
// Red, green and blue of one of two colours typed by the user, applied when the screen goes
// away: 1 the application background, 2 the tint of bars; any other key edits nothing.
#include <QWidget>

class QLineEdit;
class QTableWidget;

namespace shell {

class ColorViewController : public QWidget {
    Q_OBJECT
public:
    enum ColorKey : int { ApplicationBackground = 1, BarTint = 2 };
    static constexpr int FieldTag = 1;
    static constexpr int LabelTag = 2;

    explicit ColorViewController(int colorKey, QWidget* parent = nullptr);

    int colorKey() const { return colorKey_; }
    // The components keep their values.
    void setColorKey(int key) { colorKey_ = key; }
    int red() const { return red_; }
    int green() const { return green_; }
    int blue() const { return blue_; }

    // The field of a row (0 red, 1 green, 2 blue).
    QLineEdit* fieldAt(int row) const;
    QTableWidget* tableView() const { return table_; }
    // Leading digits of a text as a number; 0 when there are none.
    static int leadingNumber(const QString& text);
    // What leaving the screen applies.
    void applyColor();
    void reloadData();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void textChanged(int row, const QString& text);
    int& component(int row);

    int colorKey_ = 0;
    int red_ = 0;
    int green_ = 0;
    int blue_ = 0;
    QTableWidget* table_ = nullptr;
};

} // namespace shell
