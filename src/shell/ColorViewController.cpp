/*
 * Shows three rows with a number field each and keeps red_, green_ and blue_ in step with the
 * typing. When an editing ends, reloadData writes the numbers back into the fields; when the
 * screen is hidden, applyColor hands them to AppearanceOverrides.
 */
#include "shell/ColorViewController.h"

#include "shell/AppearanceOverrides.h"
#include "widgets/ScreenSupport.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace shell {

namespace {
struct Channel {
    const char* name;
    Qt::GlobalColor color;
};
// The position is the row number, which component() maps to the same colour.
constexpr Channel channels[] = {{"Red", Qt::red}, {"Green", Qt::green}, {"Blue", Qt::blue}};
} // namespace

ColorViewController::ColorViewController(int colorKey, QWidget* parent)
    : QWidget(parent)
    , colorKey_(colorKey)
{
    // Fixed starting values, not read back from AppearanceOverrides; leaving the screen applies
    // them even if nothing was typed.
    if (colorKey == ApplicationBackground) {
        red_ = 230;
        green_ = 220;
        blue_ = 230;
    } else if (colorKey == BarTint) {
        red_ = 50;
        green_ = 0;
        blue_ = 50;
    }
    resize(320, 480);
    table_ = new QTableWidget(3, 1, this);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    for (int row = 0; row < 3; ++row) {
        auto* cell = new QWidget();
        auto* field = new QLineEdit(cell);
        field->setGeometry(100, 10, 150, 30);
        field->setProperty("tag", FieldTag);
        // The number pad: digits only.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), field));
        auto* label = new QLabel(widgets::localized(channels[row].name), cell);
        label->setGeometry(10, 10, 50, 30);
        label->setProperty("tag", LabelTag);
        label->setStyleSheet(
            QStringLiteral("QLabel { color: white; background: %1; }").arg(QColor(channels[row].color).name()));
        table_->setRowHeight(row, 50);
        table_->setCellWidget(row, 0, cell);
        // textEdited reports typing only, so the setText calls in reloadData do not come back
        // here.
        connect(field, &QLineEdit::textEdited, this, [this, row](const QString& text) { textChanged(row, text); });
        // Tidies the text once editing ends: "007" becomes "7" and an empty field "0".
        connect(field, &QLineEdit::editingFinished, this, &ColorViewController::reloadData);
    }
    reloadData();
}

QLineEdit* ColorViewController::fieldAt(int row) const
{
    QWidget* cell = table_->cellWidget(row, 0);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

int ColorViewController::leadingNumber(const QString& text)
{
    // Nine digits at most, so the largest value, 999999999, still fits an int. "12a4" gives 12.
    qsizetype digits = 0;
    while (digits < text.size() && digits < 9 && text.at(digits).isDigit())
        ++digits;
    return digits ? text.left(digits).toInt() : 0;
}

// Returns a reference, through which textChanged writes the member.
int& ColorViewController::component(int row) { return row == 0 ? red_ : row == 1 ? green_ : blue_; }

void ColorViewController::textChanged(int row, const QString& text) { component(row) = leadingNumber(text); }

void ColorViewController::reloadData()
{
    for (int row = 0; row < 3; ++row) {
        if (QLineEdit* field = fieldAt(row))
            field->setText(QString::asprintf("%i", component(row)));
    }
}

void ColorViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and does not count as leaving.
    if (!event->spontaneous())
        applyColor();
}

void ColorViewController::applyColor()
{
    // The key is read now, so a setColorKey made after construction decides where the numbers go.
    if (colorKey_ == BarTint) {
        // Components above 255 show as full intensity.
        const auto unit = [](int value) { return std::clamp(value, 0, 255) / 255.0; };
        AppearanceOverrides::setBarTint(QColor::fromRgbF(unit(red_), unit(green_), unit(blue_)));
    } else if (colorKey_ == ApplicationBackground) {
        // Passed as typed; AppearanceOverrides limits the colour it stores.
        AppearanceOverrides::setApplicationBackground(red_, green_, blue_);
    }
}

} // namespace shell
