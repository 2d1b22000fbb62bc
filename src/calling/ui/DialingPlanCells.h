#pragma once
// The rows of the rule editor: a trigger row (label, text field, and in the length row the
// length-mode button), an action row (label with a text field or a checkbox) and a caption band.
// A row's position is section x 100 + row; its controls carry it so they find their rule.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace calling_ui {

class DialingPlanRuleCell : public QWidget {
    Q_OBJECT
public:
    explicit DialingPlanRuleCell(QWidget* parent = nullptr);
    void setPosition(int position);
    int position() const { return mPosition; }

    QLabel* triggerName = nullptr;
    QLineEdit* triggerValue = nullptr;
    QPushButton* lengthModeCycleBtn = nullptr;
    QWidget* roundedView = nullptr;

private:
    int mPosition = 0;
};

class DialingPlanActionCell : public QWidget {
    Q_OBJECT
public:
    explicit DialingPlanActionCell(QWidget* parent = nullptr);
    void setPosition(int position);
    int position() const { return mPosition; }

    QLabel* actionLabel = nullptr;
    QLineEdit* actionValue = nullptr;
    QPushButton* actionCheckbox = nullptr;
    QWidget* roundedView = nullptr;

private:
    int mPosition = 0;
};

class DialingPlanCaptionCell : public QWidget {
    Q_OBJECT
public:
    explicit DialingPlanCaptionCell(QWidget* parent = nullptr);
    QLabel* caption = nullptr;
};

} // namespace calling_ui
