/*
 * Lists the countries under letter headings and reports the one the user taps. The constructor
 * turns the country list into text entries, createSectionList sorts them into sections of parsed
 * rows, and reloadData draws these with the current choice checked. That choice comes from a user
 * default, a fixed code or the general defaults, in this order; a mask sets the form in which the
 * user default is written and compared. A tap runs the bar action, tells the delegate, writes the
 * default and redraws. With selectInternationalCountry the picker is its own delegate and saves
 * the choice itself.
 */
#include "operator/ui/CountryCodeController.h"

#include "calling/CountryList.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/UserDefaults.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ViewPresenter.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace operator_ui {

// A section has the same index as its title here. X has no section, so 25 letters and "#" make 26
// titles; "#" must stay last, because sectionOf falls back to the last index.
const QStringList CountryCodeController::SectionTitles = [] {
    QStringList titles;
    for (char c = 'A'; c <= 'Z'; ++c)
        if (c != 'X')
            titles << QString(QLatin1Char(c));
    titles << QStringLiteral("#");
    return titles;
}();

namespace {
constexpr int SectionRole = Qt::UserRole + 1;
constexpr int RowRole = Qt::UserRole + 2;
// The masks choose a value's form: for +49 and DE they give 49, +49 and de, in this order.
const QString PrefixMask = QStringLiteral("$CP$");
const QString PlusPrefixMask = QStringLiteral("$CP+$");
const QString IsoMask = QStringLiteral("$CC$");
} // namespace

CountryCodeController::CountryCodeController(QWidget* parent)
    : QWidget(parent)
    , table_(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("CountryCodeController"));
    setWindowTitle(widgets::localized("Country codes"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    table_->setHeaderHidden(true);
    table_->setRootIsDecorated(false);
    table_->setIndentation(0);
    table_->setUniformRowHeights(false);
    table_->setStyleSheet(QStringLiteral("QTreeWidget::item:selected { background: rgb(18,110,181); color: white; }"));
    connect(table_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, RowRole).isValid())
            didSelectRow(item->data(0, SectionRole).toInt(), item->data(0, RowRole).toInt());
    });
    QStringList entries;
    for (const auto& entry : calling::CountryList::entries())
        entries << core::format("%@ (+%@) [%@]", entry.name, entry.callingCode, entry.isoCode);
    createSectionList(entries);
    reloadData();
}

CountryCodeController* CountryCodeController::withUserDefaultKey(const QString& keyPath, const QString& mask,
                                                                 QWidget* parent)
{
    auto* picker = new CountryCodeController(parent);
    picker->defaultKey_ = keyPath;
    picker->defaultMask_ = mask;
    // The constructor has already drawn the table by the general defaults, so the marks are drawn
    // again now that the key and mask are set.
    picker->reloadData();
    return picker;
}

CountryCodeController* CountryCodeController::withCountryCode(const QString& code, const QString& mask, QWidget* parent)
{
    auto* picker = new CountryCodeController(parent);
    picker->defaultCode_ = code;
    picker->defaultMask_ = mask;
    picker->reloadData();
    return picker;
}

CountryCodeController::~CountryCodeController() { delegate_ = nullptr; }

// Splits an entry as the constructor writes it: "Germany (+49) [DE]" gives the text "Germany
// (+49)", the dial code "+49" with its plus, and the ISO code "de". The last brackets count, so a
// name with brackets of its own still parses. Parts not found stay empty, and a row without a dial
// code can be neither marked nor chosen.
CountryRow CountryCodeController::rowOf(const QString& entry)
{
    CountryRow row;
    const qsizetype bracket = entry.lastIndexOf(QLatin1String(" ["));
    row.text = bracket >= 0 ? entry.left(bracket) : entry;
    const qsizetype open = row.text.lastIndexOf(QLatin1Char('('));
    const qsizetype close = row.text.indexOf(QLatin1Char(')'), open);
    if (open >= 0 && close > open)
        row.dialCode = row.text.mid(open + 1, close - open - 1);
    const qsizetype isoOpen = entry.lastIndexOf(QLatin1Char('['));
    const qsizetype isoClose = entry.indexOf(QLatin1Char(']'), isoOpen);
    if (isoOpen >= 0 && isoClose > isoOpen)
        row.isoCode = entry.mid(isoOpen + 1, isoClose - isoOpen - 1).toLower();
    return row;
}

QString CountryCodeController::valueFor(const CountryRow& row, const QString& mask)
{
    QString plain = row.dialCode;
    plain.remove(QLatin1Char('+'));
    if (mask == PrefixMask)
        return plain;
    if (mask == IsoMask)
        return row.isoCode;
    // Reached with the plus mask and with an empty or unknown one. Any plus was removed above, so
    // the result has exactly one.
    return QLatin1Char('+') + plain;
}

int CountryCodeController::sectionOf(const QString& entry)
{
    // Decomposing splits an accented letter into its base letter and mark, so Åland goes under A.
    // Digits, X and other scripts fall to "#".
    const QString decomposed = entry.trimmed().normalized(QString::NormalizationForm_D);
    if (!decomposed.isEmpty()) {
        const int index = int(SectionTitles.indexOf(QString(decomposed.at(0).toUpper())));
        if (index >= 0)
            return index;
    }
    return int(SectionTitles.size()) - 1;
}

void CountryCodeController::createSectionList(const QStringList& entries)
{
    sections_.clear();
    for (int i = 0; i < SectionTitles.size(); ++i)
        sections_.append(QList<CountryRow>());
    for (const QString& entry : entries)
        if (!entry.trimmed().isEmpty())
            sections_[sectionOf(entry)].append(rowOf(entry));
}

int CountryCodeController::numberOfRowsInSection(int section) const
{
    return section >= 0 && section < sections_.size() ? int(sections_[section].size()) : 0;
}

CountryRow CountryCodeController::rowAt(int section, int row) const
{
    if (row < 0 || row >= numberOfRowsInSection(section))
        return {};
    return sections_[section][row];
}

bool CountryCodeController::isMarked(int section, int row) const
{
    const CountryRow country = rowAt(section, row);
    if (country.dialCode.isEmpty())
        return false;
    // A configured key decides alone: when nothing is stored there, no row is marked and the
    // sources below are not tried.
    if (!defaultKey_.isEmpty()) {
        const QVariant stored = core::Utils::objectFromUserDefaultsForPath(defaultKey_);
        return stored.isValid() && stored.toString() == valueFor(country, defaultMask_);
    }
    // The code may be a dial code with its plus or an ISO code in either case; a shared dial code
    // such as +1 marks each country that has it.
    if (!defaultCode_.isEmpty())
        return country.dialCode.toUpper() == defaultCode_.toUpper()
            || country.isoCode.toUpper() == defaultCode_.toUpper();
    // Here both parts must match, so a country that merely shares the stored dial code is not
    // marked.
    const auto& defaults = platform::UserDefaults::standard();
    return country.dialCode == defaults.string(QStringLiteral("countryCode"))
        && country.isoCode == defaults.string(QStringLiteral("countryISOCode"));
}

std::pair<int, int> CountryCodeController::indexPathForCountryPrefix(const QString& value) const
{
    for (int s = 0; s < sections_.size(); ++s)
        for (int r = 0; r < sections_[s].size(); ++r) {
            // Matches with or without the plus: "49" and "+49" both find "+49". The first row wins
            // where countries share a code.
            const QString& code = sections_[s][r].dialCode;
            if (code == value || code.mid(1) == value)
                return {s, r};
        }
    return {-1, -1};
}

std::pair<int, int> CountryCodeController::indexPathForCountryCode(const QString& value) const
{
    for (int s = 0; s < sections_.size(); ++s)
        for (int r = 0; r < sections_[s].size(); ++r) {
            const CountryRow& row = sections_[s][r];
            if (row.dialCode == value || row.isoCode.compare(value, Qt::CaseInsensitive) == 0)
                return {s, r};
        }
    return {-1, -1};
}

void CountryCodeController::reloadData()
{
    table_->clear();
    QFont bold = font();
    bold.setBold(true);
    for (int s = 0; s < sections_.size(); ++s) {
        // Empty sections get no heading, so a position in the table says nothing about the
        // section; items carry their own numbers instead.
        if (sections_[s].isEmpty())
            continue;
        auto* header = new QTreeWidgetItem(table_, {SectionTitles.at(s)});
        header->setFlags(Qt::ItemIsEnabled);
        header->setBackground(0, palette().alternateBase());
        for (int r = 0; r < sections_[s].size(); ++r) {
            auto* item = new QTreeWidgetItem(table_, {sections_[s][r].text});
            item->setData(0, SectionRole, s);
            item->setData(0, RowRole, r);
            item->setFont(0, bold);
            item->setSizeHint(0, QSize(250, 45));
            if (isMarked(s, r))
                item->setCheckState(0, Qt::Checked);
        }
    }
}

QString CountryCodeController::currentValue() const
{
    if (!defaultKey_.isEmpty())
        return core::Utils::objectFromUserDefaultsForPath(defaultKey_).toString();
    if (!defaultCode_.isEmpty())
        return defaultCode_;
    return platform::UserDefaults::standard().string(QStringLiteral("countryCode"));
}

void CountryCodeController::scrollToCurrent()
{
    scrolledTo_ = {-1, -1};
    const QString value = currentValue();
    if (value.isEmpty())
        return;
    // The mask decides the search: the two prefix masks look at dial codes alone, anything else at
    // the dial code or the ISO code.
    const auto path = (defaultMask_ == PrefixMask || defaultMask_ == PlusPrefixMask) ? indexPathForCountryPrefix(value)
                                                                                     : indexPathForCountryCode(value);
    if (path.first < 0)
        return;
    scrolledTo_ = path;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = table_->topLevelItem(i);
        // A heading's missing numbers would read as 0, so the row value must be present before an
        // item counts as row 0.
        if (item->data(0, SectionRole).toInt() == path.first && item->data(0, RowRole).isValid()
            && item->data(0, RowRole).toInt() == path.second) {
            table_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}

void CountryCodeController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reloadData();
    scrollToCurrent();
}

void CountryCodeController::didSelectRow(int section, int row)
{
    const CountryRow country = rowAt(section, row);
    if (country.dialCode.isEmpty())
        return;
    table_->clearSelection();
    if (leftBarAction_)
        leftBarAction_();
    // The delegate hears of the choice before the default is written, so during this call the key
    // still holds the old value.
    if (delegate_)
        delegate_->countryCodeControllerDismissed(country.dialCode, country.isoCode, country.text);
    if (!defaultKey_.isEmpty())
        core::Utils::setObjectFromUserDefaultsForPath(defaultKey_, valueFor(country, defaultMask_));
    reloadData();
    if (autoclose_)
        close();
}

void CountryCodeController::close()
{
    if (presentedFullScreen_) {
        if (const auto presenter = widgets::ViewPresenter::fromRegistry())
            presenter->dismissFullScreen();
        return;
    }
    // Deletion waits for the event loop, because didSelectRow may still be running on this object
    // when its delegate closes it.
    hide();
    deleteLater();
}

CountryCodeController* CountryCodeController::selectInternationalCountry(QWidget* parent)
{
    auto* picker = new CountryCodeController();
    picker->parent_ = parent;
    picker->setDelegate(picker);
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        // Set before presenting, so that close goes through the presenter instead of deleting the
        // picker itself.
        picker->presentedFullScreen_ = true;
        presenter->pressentFullScreenViewController(picker);
    } else {
        LOGW("No navigation shell to show the country picker in; shown on its own");
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->show();
    }
    return picker;
}

void CountryCodeController::countryCodeControllerDismissed(const QString& dialCode, const QString&,
                                                           const QString& description)
{
    QString plain = dialCode;
    plain.remove(QLatin1Char('+'));
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("internationalDialingCountryCode"), plain);
    defaults.setObject(QStringLiteral("internationalDialingCountry"), description);
    // A parent with an invokable reloadData refreshes its contents; one without it is only
    // repainted.
    if (parent_ && !QMetaObject::invokeMethod(parent_, "reloadData"))
        parent_->update();
    close();
}

} // namespace operator_ui
