/*
 * Lays out the row widgets of the rule editor, without any knowledge of rules. Each constructor
 * creates every control its kind of row may need, and the editor then sets the texts, shows or
 * hides controls and connects their signals. The controls are children of the cell and go with it.
 * A cell with controls must also be given its position before use.
 */
#include "calling/ui/DialingPlanCells.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace calling_ui {

namespace {

// Gives the cell its layout with a single rounded child and returns that child, in which the
// caller lays out the controls. Call it once for a cell, since a widget takes only one layout.
QWidget* band(QWidget* cell)
{
    auto* rounded = new QWidget(cell);
    rounded->setObjectName(QStringLiteral("roundedView"));
    rounded->setStyleSheet(QStringLiteral("#roundedView { background: rgb(60,70,95); border-radius: 6px; }"));
    auto* outer = new QHBoxLayout(cell);
    outer->setContentsMargins(6, 2, 6, 2);
    outer->addWidget(rounded);
    return rounded;
}

QLineEdit* field(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setFixedWidth(110);
    edit->setStyleSheet(QStringLiteral("background: white; color: black; border-radius: 3px; padding: 1px 4px;"));
    return edit;
}

QLabel* text(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace

DialingPlanRuleCell::DialingPlanRuleCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RuleCell"));
    roundedView = band(this);
    auto* row = new QHBoxLayout(roundedView);
    row->setContentsMargins(8, 2, 8, 2);
    triggerName = text(roundedView);
    triggerValue = field(roundedView);
    lengthModeCycleBtn = new QPushButton(roundedView);
    lengthModeCycleBtn->setObjectName(QStringLiteral("lengthModeCycleBtn"));
    lengthModeCycleBtn->setFixedSize(28, 28);
    lengthModeCycleBtn->setIconSize(QSize(24, 24));
    lengthModeCycleBtn->setFlat(true);
    // Hidden until the editor fills the cell and finds that it is the length row.
    lengthModeCycleBtn->hide();
    row->addWidget(triggerName, 1);
    row->addWidget(lengthModeCycleBtn);
    row->addWidget(triggerValue);
}

// The number is kept in the cell and copied to its controls as a dynamic property, so changing it
// anywhere else would let them differ. For example, 104 stands for row 4 of section 1.
void DialingPlanRuleCell::setPosition(int position)
{
    mPosition = position;
    triggerValue->setProperty("position", position);
    lengthModeCycleBtn->setProperty("position", position);
}

DialingPlanActionCell::DialingPlanActionCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("actionCell"));
    roundedView = band(this);
    auto* row = new QHBoxLayout(roundedView);
    row->setContentsMargins(8, 2, 8, 2);
    actionLabel = text(roundedView);
    actionValue = field(roundedView);
    // The button is not checkable: its on or off state is just the icon the editor sets. Field and
    // button both exist here, and the editor leaves one of them visible.
    actionCheckbox = new QPushButton(roundedView);
    actionCheckbox->setObjectName(QStringLiteral("actionCheckbox"));
    actionCheckbox->setFixedSize(28, 28);
    actionCheckbox->setIconSize(QSize(24, 24));
    actionCheckbox->setFlat(true);
    row->addWidget(actionLabel, 1);
    row->addWidget(actionCheckbox);
    row->addWidget(actionValue);
}

void DialingPlanActionCell::setPosition(int position)
{
    mPosition = position;
    actionValue->setProperty("position", position);
    actionCheckbox->setProperty("position", position);
    actionLabel->setProperty("position", position);
}

DialingPlanCaptionCell::DialingPlanCaptionCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capCell"));
    // A QWidget subclass without its own painting draws a style sheet background only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#capCell { background: rgb(35,40,60); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 10, 2);
    caption = new QLabel(this);
    caption->setStyleSheet(QStringLiteral("color: white; font-weight: bold; background: transparent;"));
    row->addWidget(caption);
}

} // namespace calling_ui
