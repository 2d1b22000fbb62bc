/*
 * Builds the two widget groups that the dialing plan screens have in common. Both functions only
 * create and style widgets: the caller fills the table with row widgets, places the strip in its
 * own layout and connects the test box to its own calculation.
 */
#include "calling/ui/CellTable.h"

#include "widgets/RowControls.h"
#include "widgets/ScreenSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace calling_ui {

QTableWidget* makeCellTable(QWidget* parent)
{
    auto* table = new QTableWidget(parent);
    table->setColumnCount(1);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Hiding the bar does not stop scrolling: the wheel and the keyboard still move a long list.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background: transparent; border: none; } QTableWidget > QWidget { background: transparent; }"));
    widgets::readControlsInRows(table);
    return table;
}

// The returned struct only points at the widgets. The strip's view owns the box and the label, and
// the view itself belongs to the parent.
PlanTestStrip makePlanTestStrip(QWidget* parent, const QString& objectName)
{
    PlanTestStrip strip;
    strip.view = new QWidget(parent);
    strip.view->setObjectName(objectName);
    auto* row = new QHBoxLayout(strip.view);
    strip.testBox = new QLineEdit(strip.view);
    strip.testBox->setObjectName(QStringLiteral("testTextBox"));
    strip.testBox->setPlaceholderText(widgets::localized("Test number"));
    // The placeholder goes once a number is typed: a screen reader keeps the field's name.
    strip.testBox->setAccessibleName(widgets::localized("Test number"));
    strip.testBox->setStyleSheet(QStringLiteral("background: white; color: black;"));
    strip.resultLabel = new QLabel(strip.view);
    strip.resultLabel->setObjectName(QStringLiteral("resultNumberLabel"));
    strip.resultLabel->setMinimumWidth(120);
    strip.view->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the dark background does not spread to the box and
    // label inside it.
    strip.view->setStyleSheet(QStringLiteral("QWidget#%1 { background: rgb(35,40,60); }").arg(objectName));
    row->addWidget(strip.testBox, 1);
    row->addWidget(strip.resultLabel, 1);
    QObject::connect(strip.testBox, &QLineEdit::returnPressed, strip.testBox, &QWidget::clearFocus);
    return strip;
}

} // namespace calling_ui
