#pragma once
// The pieces the calling settings screens share: a table of one column of row widgets without
// headers, grid or selection over the screen's own background, and the plan screens' strip where
// a typed number is shown as the plan dials it.
#include <QString>

class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace calling_ui {

QTableWidget* makeCellTable(QWidget* parent);

struct PlanTestStrip {
    QWidget* view = nullptr;
    QLineEdit* testBox = nullptr; // "testTextBox"
    QLabel* resultLabel = nullptr; // "resultNumberLabel"
};

PlanTestStrip makePlanTestStrip(QWidget* parent, const QString& objectName);

} // namespace calling_ui
