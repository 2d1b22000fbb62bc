#pragma once
// The dialing plan of the account being edited in the settings: its rules with an arrow each
// into the rule editor, a last row that adds a rule, deletion in edit mode, and a test field that
// runs the whole plan (without the international conversion) on a typed number. The plan copy is
// stored into the account on every showing, hiding and deletion.
#include "calling/DialingPlan.h"
#include "calling/ui/DialingPlanRuleViewController.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace accounts {
class MemberProtocol;
}

namespace calling_ui {

class DialingPlanViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* className = "DialingPlanViewController";
    // The account of the settings bridge ("accounts.bridge.settings") is required.
    explicit DialingPlanViewController(QWidget* parent = nullptr);
    // For a given account.
    explicit DialingPlanViewController(std::shared_ptr<accounts::MemberProtocol> account, QWidget* parent = nullptr);

    void addRule();
    void showRuleDefinition(const calling::DialingPlanRuleRef& rule);
    void recalcExample();
    void changeOrder();
    void buttonTapped(int row);
    void deleteRule(int row);
    void store();
    void reloadTable();

    const calling::DialingPlan& dialingPlan() const { return plan; }
    QTableWidget* table() const { return list; }
    QLineEdit* testTextBox() const { return testBox; }
    QLabel* resultNumberLabel() const { return resultLabel; }
    bool editing() const { return editMode; }
    bool hasEditButton() const { return editButton; }
    DialingPlanRuleViewController* ruleEditor() const { return editor; }
    // Shown again after the rule editor: the plan is stored.
    void appeared();

    static void registerAsSettingsClass();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();

    std::shared_ptr<accounts::MemberProtocol> account;
    calling::DialingPlan plan;
    QTableWidget* list = nullptr;
    QLineEdit* testBox = nullptr;
    QLabel* resultLabel = nullptr;
    bool editMode = false;
    bool editButton = false;
    QPointer<DialingPlanRuleViewController> editor;
};

} // namespace calling_ui
