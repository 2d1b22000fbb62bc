#pragma once
// The rule editor: one section for the rule and one for each of its chained rules, ten rows each
// (name, triggers, actions), and a test field that runs the rule alone on a typed number. It
// changes the plan screen's rule objects in place.
#include "calling/DialingPlanRule.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace calling_ui {

// The rule a section shows and its row markers.
struct RuleToCellProxy {
    calling::DialingPlanRuleRef rule;
    QStringList rows;
};

class DialingPlanRuleCell;
class DialingPlanActionCell;
class DialingPlanCaptionCell;

class DialingPlanRuleViewController : public QWidget {
    Q_OBJECT
public:
    explicit DialingPlanRuleViewController(calling::DialingPlanRuleRef rule, QWidget* parent = nullptr);

    // "spRn", "cpTr", "trPr", "trSu", "trLn", "cpAc", "acDP", "acAP", "acDS", "acAS".
    static const QStringList& markers();

    void buildStructure();
    RuleToCellProxy buildProxy(const calling::DialingPlanRuleRef& rule) const;
    void lengthCycle(int position);
    // A checkbox tap; the change lands 0.1 s later.
    void onSwitched(int position);
    void lazyCheckChange(int position);
    // A text field's whole text, stored 0.1 s later.
    void lazyChangeTxt(int position, const QString& text);
    void recalcExample();

    const QList<RuleToCellProxy>& sections() const { return proxies; }
    QTableWidget* tableView() const { return table; }
    QLineEdit* testTextBox() const { return testBox; }
    QLabel* resultNumberLabel() const { return resultLabel; }
    QWidget* cellAt(int section, int row) const;
    static int rowOfMarker(const QString& marker) { return int(markers().indexOf(marker)); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeCell(int section, int row);
    void fillUpTrigger(DialingPlanRuleCell* cell, const QString& marker, const calling::DialingPlanRule& rule);
    void fillUpAction(DialingPlanActionCell* cell, const QString& marker, const calling::DialingPlanRule& rule);
    void fillUpCaption(DialingPlanCaptionCell* cell, const QString& marker);
    calling::DialingPlanRuleRef ruleAt(int position) const;
    QString markerAt(int position) const;
    void storeText(int position, const QString& text);

    calling::DialingPlanRuleRef rule;
    QList<RuleToCellProxy> proxies;
    QTableWidget* table = nullptr;
    QLineEdit* testBox = nullptr;
    QLabel* resultLabel = nullptr;
};

// Light green for a result a rule gave, light red for the unchanged text.
QString dialingPlanResultStyle(bool matched);

} // namespace calling_ui
