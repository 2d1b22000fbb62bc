/*
 * Edits a dialing rule and its directly chained rules through table cells, and runs a test number
 * through the rule after each change. Rules become sections of marker strings, and the marker
 * decides which cell class a row gets and which property it shows. A control hands back only its
 * position, from which the rule and the marker are looked up again. Changes go straight into the
 * shared rule objects, so there is no separate save or cancel step here. Text and checkbox changes
 * pass through a timer, while the length mode changes at once.
 */
#include "calling/ui/DialingPlanRuleViewController.h"

#include "calling/ui/CallImages.h"
#include "calling/ui/CellTable.h"
#include "calling/ui/DialingPlanCells.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"
#include "widgets/GUICustomizer.h"
#include "widgets/Keys.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/TopBarControl.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace calling_ui {

namespace {

// Milliseconds between a tap or keystroke and the change to the rule. With animations off it is 0,
// which still goes through the event loop, so the change does not run inside the control's own
// signal.
int lazyDelay() { return widgets::Environment::animationDuration() > 0 ? 100 : 0; }

// Gives the text that is handed to localized(). A marker without an entry yields an empty string,
// not null.
const char* rowText(const QString& marker)
{
    static const QHash<QString, const char*> texts{
        {"spRn", "Rule name"},
        {"cpTr", "Triggers for this rule"},
        {"trPr", "Has prefix"},
        {"trSu", "Has suffix"},
        {"trLn", "Number length"},
        {"cpAc", "Actions done by this rule"},
        {"acDP", "Remove trigger prefix"},
        {"acAP", "Add prefix"},
        {"acDS", "Remove trigger suffix"},
        {"acAS", "Add suffix"},
    };
    return texts.value(marker, "");
}

QImage checkboxImage(bool on) { return widgets::SettingsImages::named(on ? "accept_icon" : "circle_icon"); }

} // namespace

QString dialingPlanResultStyle(bool matched)
{
    return matched ? QStringLiteral("color: rgb(178,255,178);") : QStringLiteral("color: rgb(255,178,178);");
}

// The picture names of the length modes; the button also carries the name for tests.
static QString lengthIcon(qint32 mode)
{
    // A mode other than shorter or longer counts as equal. lengthCycle() reads such a value the
    // same way, so the picture and the next step agree.
    switch (mode) {
    case calling::DialingPlanRule::LengthShorter: return QStringLiteral("less_than_icon");
    case calling::DialingPlanRule::LengthLonger: return QStringLiteral("more_than_icon");
    default: return QStringLiteral("equals_icon");
    }
}

// The order here is the row order in each section, and the index is the row part of a position.
// The first two letters choose the cell class in makeCell(), with "spRn" treated as a trigger row.
// A position leaves two digits for the row, so the list must not grow beyond 100 entries.
const QStringList& DialingPlanRuleViewController::markers()
{
    static const QStringList list{"spRn", "cpTr", "trPr", "trSu", "trLn", "cpAc", "acDP", "acAP", "acDS", "acAS"};
    return list;
}

DialingPlanRuleViewController::DialingPlanRuleViewController(calling::DialingPlanRuleRef edited, QWidget* parent)
    : QWidget(parent)
    , rule(std::move(edited))
{
    setObjectName(QStringLiteral("DialingPlanRuleViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#DialingPlanRuleViewController { background: rgb(24,28,44); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table = makeCellTable(this);
    layout->addWidget(table, 1);
    const PlanTestStrip strip = makePlanTestStrip(this, QStringLiteral("ruleTestView"));
    testBox = strip.testBox;
    resultLabel = strip.resultLabel;
    layout->addWidget(strip.view);
    connect(testBox, &QLineEdit::textChanged, this, [this] { recalcExample(); });
    // Has to come last: it ends in recalcExample(), which reads the test box and writes the result
    // label created above.
    buildStructure();
}

void DialingPlanRuleViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    auto* bar = dynamic_cast<widgets::TopBarControl*>(
        core::objectOf(core::Askable::askForObject(widgets::kDorvoViewsTopBar)).get());
    if (bar) {
        bar->setMode(1);
        bar->setAuxLabelText(widgets::localized("Rule Edit"));
        // The plan screen may have put its own action on this button, so an empty one is set in
        // its place while a rule is edited.
        bar->setRightButtonAction(nullptr, QString(), {}, {});
    }
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeAppBackground(this);
    // The cells are made anew at each show, so a cell pointer taken earlier must not be kept
    // across it.
    buildStructure();
}

// The proxy refers to the rule rather than copying it, so an edit made through a section reaches
// the object the caller passed in.
RuleToCellProxy DialingPlanRuleViewController::buildProxy(const calling::DialingPlanRuleRef& shown) const
{
    return {shown, markers()};
}

void DialingPlanRuleViewController::buildStructure()
{
    // Section 0 is the edited rule and the chained rules follow in their own order. A null rule
    // leaves no sections and an empty table.
    proxies.clear();
    if (rule) {
        proxies << buildProxy(rule);
        // Only one level of chained rules is shown.
        for (const auto& chained : rule->chainedRules)
            proxies << buildProxy(chained);
    }
    table->clearContents();
    table->setRowCount(int(proxies.size()) * int(markers().size()));
    for (int section = 0; section < proxies.size(); ++section)
        for (int row = 0; row < proxies[section].rows.size(); ++row) {
            // Table rows run on without gaps, unlike positions: the length row of the first
            // chained rule (section 1, row 4) is table row 1 * 10 + 4 = 14, but its position is
            // 104.
            const int tableRow = section * int(markers().size()) + row;
            // The cell is made without a parent; the table takes ownership of it here.
            table->setCellWidget(tableRow, 0, makeCell(section, row));
            table->setRowHeight(tableRow, markers()[row].startsWith(QLatin1String("cp")) ? 30 : 40);
        }
    recalcExample();
}

QWidget* DialingPlanRuleViewController::cellAt(int section, int row) const
{
    return table->cellWidget(section * int(markers().size()) + row, 0);
}

// Integer division drops the row part, so 104 gives section 1. A section past the end gives null,
// which the change handlers take as nothing to do.
calling::DialingPlanRuleRef DialingPlanRuleViewController::ruleAt(int position) const
{
    const int section = position / 100;
    return section >= 0 && section < proxies.size() ? proxies[section].rule : nullptr;
}

// Splits the position into both parts, so 104 becomes section 1, row 4 and yields "trLn". Out of
// range it returns an empty marker, which matches no property.
QString DialingPlanRuleViewController::markerAt(int position) const
{
    const int section = position / 100;
    const int row = position % 100;
    if (section < 0 || section >= proxies.size() || row < 0 || row >= proxies[section].rows.size())
        return {};
    return proxies[section].rows[row];
}

QWidget* DialingPlanRuleViewController::makeCell(int section, int row)
{
    const QString marker = proxies[section].rows[row];
    const calling::DialingPlanRule& shown = *proxies[section].rule;
    // The handlers below capture this number instead of the rule or the cell, and look both up
    // when they run.
    const int position = section * 100 + row;
    if (marker.startsWith(QLatin1String("tr")) || marker == QLatin1String("spRn")) {
        auto* cell = new DialingPlanRuleCell();
        cell->setPosition(position);
        fillUpTrigger(cell, marker, shown);
        // textEdited is sent for typing but not for setText(), so filling a cell from its rule
        // does not schedule a store back into it.
        connect(cell->triggerValue, &QLineEdit::textEdited, this,
                [this, position](const QString& text) { lazyChangeTxt(position, text); });
        connect(cell->triggerValue, &QLineEdit::returnPressed, cell->triggerValue, &QWidget::clearFocus);
        connect(cell->lengthModeCycleBtn, &QPushButton::clicked, this, [this, position] { lengthCycle(position); });
        return cell;
    }
    if (marker.startsWith(QLatin1String("ac"))) {
        auto* cell = new DialingPlanActionCell();
        cell->setPosition(position);
        fillUpAction(cell, marker, shown);
        connect(cell->actionValue, &QLineEdit::textEdited, this,
                [this, position](const QString& text) { lazyChangeTxt(position, text); });
        connect(cell->actionValue, &QLineEdit::returnPressed, cell->actionValue, &QWidget::clearFocus);
        connect(cell->actionCheckbox, &QPushButton::clicked, this, [this, position] { onSwitched(position); });
        return cell;
    }
    if (marker.startsWith(QLatin1String("cp"))) {
        auto* cell = new DialingPlanCaptionCell();
        fillUpCaption(cell, marker);
        return cell;
    }
    // Reached when markers() gains an entry whose prefix has no cell class above.
    throw core::ProgrammingError(QStringLiteral("Unknown marker master type!"));
}

void DialingPlanRuleViewController::fillUpTrigger(DialingPlanRuleCell* cell, const QString& marker,
                                                  const calling::DialingPlanRule& shown)
{
    cell->triggerName->setText(widgets::localized(rowText(marker)));
    cell->lengthModeCycleBtn->setVisible(marker == QLatin1String("trLn"));
    // A new trigger marker needs a branch here as well as one in storeText(): without the first,
    // building the table throws, and without the second, typed text is ignored. Unset optional
    // values are shown as an empty field.
    if (marker == QLatin1String("spRn"))
        cell->triggerValue->setText(shown.name.value_or(QString()));
    else if (marker == QLatin1String("trPr"))
        cell->triggerValue->setText(shown.triggerPrefix.value_or(QString()));
    else if (marker == QLatin1String("trSu"))
        cell->triggerValue->setText(shown.triggerSuffix.value_or(QString()));
    else if (marker == QLatin1String("trLn")) {
        cell->triggerValue->setText(QString::number(shown.triggerLen));
        const QString icon = lengthIcon(shown.triggerLenRule);
        cell->lengthModeCycleBtn->setProperty("picture", icon);
        cell->lengthModeCycleBtn->setIcon(QPixmap::fromImage(CallImages::named(icon)));
    } else
        throw core::ProgrammingError(QStringLiteral("unknown marker"));
}

void DialingPlanRuleViewController::fillUpAction(DialingPlanActionCell* cell, const QString& marker,
                                                 const calling::DialingPlanRule& shown)
{
    cell->actionLabel->setText(widgets::localized(rowText(marker)));
    // The two remove actions are plain flags and use the checkbox; the two add actions need a text
    // and use the field.
    const bool remove = marker == QLatin1String("acDP") || marker == QLatin1String("acDS");
    cell->actionValue->setVisible(!remove);
    cell->actionCheckbox->setVisible(remove);
    if (marker == QLatin1String("acAP"))
        cell->actionValue->setText(shown.actionAddPrefix.value_or(QString()));
    else if (marker == QLatin1String("acAS"))
        cell->actionValue->setText(shown.actionAddSuffix.value_or(QString()));
    else if (remove) {
        const bool on
            = marker == QLatin1String("acDP") ? shown.actionRemoveTriggerPrefix : shown.actionRemoveTriggerSuffix;
        cell->actionCheckbox->setProperty("picture",
                                          on ? QStringLiteral("accept_icon") : QStringLiteral("circle_icon"));
        cell->actionCheckbox->setIcon(QPixmap::fromImage(checkboxImage(on)));
    } else
        throw core::ProgrammingError(QStringLiteral("unknown marker"));
}

void DialingPlanRuleViewController::fillUpCaption(DialingPlanCaptionCell* cell, const QString& marker)
{
    cell->caption->setText(widgets::localized(rowText(marker)));
}

void DialingPlanRuleViewController::lengthCycle(int position)
{
    // For example, a rule on equal shows equals_icon; one tap stores LengthLonger, and refilling
    // the cell switches the picture to more_than_icon.
    const auto target = ruleAt(position);
    if (!target)
        return;
    // equal -> longer -> shorter -> equal
    switch (target->triggerLenRule) {
    case calling::DialingPlanRule::LengthLonger:
        target->triggerLenRule = calling::DialingPlanRule::LengthShorter;
        break;
    case calling::DialingPlanRule::LengthShorter: target->triggerLenRule = calling::DialingPlanRule::LengthEqual; break;
    default: target->triggerLenRule = calling::DialingPlanRule::LengthLonger; break;
    }
    // Only the tapped cell is refilled, so the rest of the table stays as it is. The cast yields
    // null when the position holds no trigger cell, and the rule is still changed.
    if (auto* cell = qobject_cast<DialingPlanRuleCell*>(cellAt(position / 100, position % 100)))
        fillUpTrigger(cell, markerAt(position), *target);
    recalcExample();
}

void DialingPlanRuleViewController::onSwitched(int position)
{
    // The editor is the timer's context object, so the call is dropped if the editor is destroyed
    // first.
    QTimer::singleShot(lazyDelay(), this, [this, position] { lazyCheckChange(position); });
}

void DialingPlanRuleViewController::lazyCheckChange(int position)
{
    const auto target = ruleAt(position);
    const QString marker = markerAt(position);
    if (!target)
        return;
    // The flag is flipped from its value at this moment, not from what the button showed when
    // tapped. Two quick taps therefore run two flips and end where they began.
    if (marker == QLatin1String("acDP"))
        target->actionRemoveTriggerPrefix = !target->actionRemoveTriggerPrefix;
    else if (marker == QLatin1String("acDS"))
        target->actionRemoveTriggerSuffix = !target->actionRemoveTriggerSuffix;
    else
        return;
    if (auto* cell = qobject_cast<DialingPlanActionCell*>(cellAt(position / 100, position % 100)))
        fillUpAction(cell, marker, *target);
    recalcExample();
}

void DialingPlanRuleViewController::lazyChangeTxt(int position, const QString& text)
{
    // The text is captured by value, so what gets stored is the field's content at this keystroke,
    // even if more was typed before the timer fires.
    QTimer::singleShot(lazyDelay(), this, [this, position, text] { storeText(position, text); });
}

void DialingPlanRuleViewController::storeText(int position, const QString& text)
{
    const auto target = ruleAt(position);
    const QString marker = markerAt(position);
    if (!target)
        return;
    // Clearing a field stores an empty string, which is not the same as leaving the optional value
    // unset.
    if (marker == QLatin1String("spRn"))
        target->name = text;
    else if (marker == QLatin1String("trPr"))
        target->triggerPrefix = text;
    else if (marker == QLatin1String("trSu"))
        target->triggerSuffix = text;
    else if (marker == QLatin1String("acAP"))
        target->actionAddPrefix = text;
    else if (marker == QLatin1String("acAS"))
        target->actionAddSuffix = text;
    else if (marker == QLatin1String("trLn")) {
        // The leading integer of the text, 0 when it holds none.
        QString digits;
        // A sign counts only as the first character. After trimming, " -12a3" gives "-12", since
        // the loop stops at the letter, and "a12" gives nothing.
        for (const QChar c : text.trimmed()) {
            if (!c.isDigit() && !(digits.isEmpty() && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
                break;
            digits += c;
        }
        // toLongLong() returns 0 when it fails, which covers an empty text, a lone sign and a
        // number too large for 64 bits.
        target->triggerLen = digits.toLongLong();
    }
    recalcExample();
}

void DialingPlanRuleViewController::recalcExample()
{
    const QString text = testBox->text();
    // No value means that the rule did not apply, or that there is no rule; the typed text is then
    // shown unchanged. A result equal to the typed text still counts as a match, because the style
    // depends on the value being present.
    const std::optional<QString> result = rule ? rule->applyIfSuitable(text) : std::nullopt;
    resultLabel->setText(result.value_or(text));
    resultLabel->setStyleSheet(dialingPlanResultStyle(result.has_value()));
    resultLabel->setProperty("matched", result.has_value());
}

} // namespace calling_ui
