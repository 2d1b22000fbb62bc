/*
 * Lists the rules of an account's dialing plan, opens one for editing, adds and deletes rules, and
 * shows what the whole plan makes of a test number. The screen works on its own plan object,
 * loaded once in the constructor and written back by store(). Rule edits happen in a separate page
 * that shares the rule objects, so appeared() has to run after it closes to store them and refresh
 * the names. Row handlers hold plain indexes, so a change to the rule list must be followed by
 * reloadTable().
 */
#include "calling/ui/DialingPlanViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "calling/ui/CallImages.h"
#include "calling/ui/CellTable.h"
#include "calling/ui/DialingPlanRuleViewController.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"
#include "settings/SettingsClassRegistry.h"
#include "widgets/GUICustomizer.h"
#include "widgets/Keys.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/TopBarControl.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace calling_ui {

namespace {

// Throws without a settings bridge, but a bridge with no selected account is a normal case. The
// result may still be null, which the constructor accepts.
std::shared_ptr<accounts::MemberProtocol> settingsAccount()
{
    const auto bridge = core::Askable::require(accounts::kAccountsBridgeSettings);
    if (!bridge)
        throw core::ProgrammingError(QStringLiteral("No settings bridge for the dialing plan"));
    if (const auto selected = bridge->account())
        return selected;
    // As the settings bridge reads: the default account when the screens selected none.
    return core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
}

widgets::TopBarControl* topBar()
{
    return dynamic_cast<widgets::TopBarControl*>(
        core::objectOf(core::Askable::askForObject(widgets::kDorvoViewsTopBar)).get());
}

} // namespace

DialingPlanViewController::DialingPlanViewController(QWidget* parent)
    : DialingPlanViewController(settingsAccount(), parent)
{
}

DialingPlanViewController::DialingPlanViewController(std::shared_ptr<accounts::MemberProtocol> edited, QWidget* parent)
    : QWidget(parent)
    , account(std::move(edited))
{
    setObjectName(QStringLiteral("DialingPlanViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DialingPlanViewController { background: rgb(24,28,44); }"));
    if (account)
        plan = calling::DialingPlan::dialingPlanOf(*account);
    else
        LOGW("No account to edit: the dialing plan is empty and is not stored");
    // The widgets must exist before the next two calls, which fill the list and read the test box.
    build();
    reloadTable();
    recalcExample();
}

void DialingPlanViewController::registerAsSettingsClass()
{
    // The cast shares ownership with the pointer from make_shared, so the complete screen is
    // destroyed even when it is held as a QObject.
    settings::SettingsClassRegistry::registerClass(QString::fromLatin1(className), [] {
        return std::static_pointer_cast<QObject>(std::make_shared<DialingPlanViewController>());
    });
}

void DialingPlanViewController::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list = makeCellTable(this);
    list->setObjectName(QStringLiteral("table"));
    layout->addWidget(list, 1);
    const PlanTestStrip strip = makePlanTestStrip(this, QStringLiteral("testView"));
    testBox = strip.testBox;
    resultLabel = strip.resultLabel;
    layout->addWidget(strip.view);
    connect(testBox, &QLineEdit::textChanged, this, [this] {
        // The text is read when the timer fires, not captured here, so after fast typing each
        // pending call works on the newest number.
        QTimer::singleShot(widgets::Environment::animationDuration() > 0 ? 100 : 0, this, [this] { recalcExample(); });
    });
}

void DialingPlanViewController::reloadTable()
{
    const auto& rules = plan.rules();
    list->clearContents();
    // One row more than there are rules: with 3 rules, rows 0 to 2 are rules and row 3 adds a new
    // one.
    list->setRowCount(int(rules.size()) + 1);
    for (int i = 0; i <= rules.size(); ++i) {
        auto* cell = new QWidget();
        cell->setObjectName(QStringLiteral("ruleRow"));
        cell->setAttribute(Qt::WA_StyledBackground);
        cell->setStyleSheet(QStringLiteral("#ruleRow { background: rgb(50,60,90); border-radius: 5px; }"));
        auto* line = new QHBoxLayout(cell);
        line->setContentsMargins(10, 2, 6, 2);
        QString text;
        if (i < rules.size()) {
            const auto& name = rules[i]->name;
            // A missing name and an empty one are treated alike, so a rule row is never blank.
            text = name && !name->isEmpty() ? *name : widgets::localized("Dialing rule");
        } else {
            text = widgets::localized("Add new rule");
        }
        auto* label = new QLabel(text, cell);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        auto* arrow = new QPushButton(cell);
        arrow->setObjectName(QStringLiteral("arrowButton"));
        arrow->setFlat(true);
        arrow->setFixedSize(30, 30);
        arrow->setIcon(QPixmap::fromImage(CallImages::named(QStringLiteral("right_icon_white"))));
        arrow->setAccessibleName(text);
        connect(arrow, &QPushButton::clicked, this, [this, i] { buttonTapped(i); });
        line->addWidget(label, 1);
        if (editMode && i < rules.size()) {
            auto* remove = new QPushButton(widgets::localized("Delete"), cell);
            remove->setObjectName(QStringLiteral("deleteButton"));
            connect(remove, &QPushButton::clicked, this, [this, i] { deleteRule(i); });
            line->addWidget(remove);
        }
        line->addWidget(arrow);
        list->setCellWidget(i, 0, cell);
        list->setRowHeight(i, 44);
    }
}

// The index just past the last rule is the add row; other values out of range do nothing.
void DialingPlanViewController::buttonTapped(int row)
{
    if (row >= 0 && row < plan.rules().size())
        showRuleDefinition(plan.rules()[row]);
    else if (row == plan.rules().size())
        addRule();
}

void DialingPlanViewController::addRule()
{
    auto rule = std::make_shared<calling::DialingPlanRule>();
    rule->name = widgets::localized("New dial plan rule");
    // The plan and the editor are given the same rule reference. Nothing is stored yet; that
    // follows in appeared() or hideEvent().
    plan.addRule(rule);
    showRuleDefinition(rule);
    reloadTable();
}

void DialingPlanViewController::showRuleDefinition(const calling::DialingPlanRuleRef& rule)
{
    auto* page = new DialingPlanRuleViewController(rule);
    editor = page;
    // The rule editor changes the copy's rules in place; showing this screen again stores them.
    connect(page, &QObject::destroyed, this, [this] {
        // Covers an editor that closes while this screen is visible and so gets no new show event.
        // If the screen is hidden, showEvent() does the same work later.
        if (isVisible())
            appeared();
    });
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(page);
    } else {
        LOGW("No navigation shell: the rule editor is not shown");
        // Without a presenter nobody takes the page, so it is released here. Its destroyed signal
        // still reaches the handler above.
        page->deleteLater();
    }
}

void DialingPlanViewController::changeOrder()
{
    // Shows or hides the Delete buttons on the rule rows; the order of the rules is not touched.
    editMode = !editMode;
    reloadTable();
}

void DialingPlanViewController::deleteRule(int row)
{
    if (row < 0 || row >= plan.rules().size())
        return;
    plan.removeRule(plan.rules()[row]);
    store();
    // The rows behind the deleted one move up, so their captured indexes must be renewed: after
    // deleting row 1 of 3, the former row 2 is row 1.
    reloadTable();
}

void DialingPlanViewController::store()
{
    // Writes the whole plan, not single changes. Without an account the edits last only as long as
    // this screen.
    if (account)
        calling::DialingPlan::setDialingPlan(*account, plan);
}

void DialingPlanViewController::recalcExample()
{
    bool matched = false;
    const QString text = testBox->text();
    // The colour follows the separate matched flag, not the presence of a result, while the typed
    // text stands in when no result comes back.
    const std::optional<QString> result = plan.applyRules(text, &matched);
    resultLabel->setText(result.value_or(text));
    resultLabel->setStyleSheet(dialingPlanResultStyle(matched));
    resultLabel->setProperty("matched", matched);
}

void DialingPlanViewController::appeared()
{
    if (widgets::TopBarControl* bar = topBar()) {
        bar->setMode(1);
        bar->setAuxLabelText(widgets::localized("Dialing Plan"));
        // With no rules there is nothing to delete, so the edit action is not offered.
        if (!plan.rules().isEmpty())
            bar->setRightButtonAction(
                this, QStringLiteral("changeOrder"), [this] { changeOrder(); },
                widgets::SettingsImages::named(QStringLiteral("details_icon")));
    }
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeAppBackground(this);
    editButton = !plan.rules().isEmpty();
    // Stores first, since this also runs right after the rule editor has closed with changes made
    // in place.
    store();
    reloadTable();
    recalcExample();
}

void DialingPlanViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    appeared();
}

void DialingPlanViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Keeps changes made since the last store when the user leaves the screen.
    store();
}

} // namespace calling_ui
