/*
 * Shows a one-column table with three log switches and a row that opens the upload screen. A
 * toggled switch goes through its slot to switched, which stores the value and then restarts the
 * log through LogEngineControl. The upload switch also refreshes the last row, whose selectable
 * flag decides whether a click on it does anything. The upload screen is built once with this
 * screen and handed to the registered presenter on demand.
 */
#include "shell/EnableLogsViewController.h"

#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "shell/LogEngineControl.h"
#include "shell/QNDebugUploadViewController.h"
#include "widgets/ScreenSupport.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace shell {

namespace {
struct SwitchRow {
    const char* text;
    const char* key;
};
// The index here is also the table row, and the constructor connects rows 0 to 2 to their slots by
// number, so a new or moved entry needs the loop bound, row count, UploadRow and connections
// changed with it.
constexpr SwitchRow switchRows[] = {
    {"Logs to file", "logToFiles"},
    {"Logs to console", "logToConsole"},
    {"Logs upload", "logUpload"},
};
constexpr int UploadRow = 3;

// Goes through text to a number: "1" reads as on, while "0", an empty value or text that is no
// number gives 0 and reads as off.
bool flagOn(const char* key) { return widgets::buildSetting(QLatin1String(key)).toString().toInt() != 0; }
} // namespace

EnableLogsViewController::EnableLogsViewController(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(widgets::localized("Enable Logs"));
    resize(320, 480);
    // Created without this screen as parent, since a presenter shows it full screen; the
    // destructor deletes it instead.
    qnDebugView_ = new QNDebugUploadViewController(size());
    qnDebugView_->setObjectName(QStringLiteral("QNDebugUploadViewController"));

    mainTableView_ = new QTableWidget(4, 1, this);
    mainTableView_->horizontalHeader()->hide();
    mainTableView_->verticalHeader()->hide();
    mainTableView_->horizontalHeader()->setStretchLastSection(true);
    mainTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mainTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    mainTableView_->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mainTableView_);

    for (int row = 0; row < 3; ++row) {
        auto* item = new QTableWidgetItem(widgets::localized(switchRows[row].text));
        item->setFlags(Qt::ItemIsEnabled);
        mainTableView_->setItem(row, 0, item);
        auto* toggle = new QCheckBox(widgets::localized(switchRows[row].text));
        toggle->setChecked(flagOn(switchRows[row].key));
        mainTableView_->setCellWidget(row, 0, toggle);
        // The checkbox laid over the cell shows the same label, so the item's own text is cleared
        // to keep it from being drawn twice.
        item->setText(QString());
    }
    // Connected after setChecked has set the starting states, so building the screen neither
    // writes settings nor rotates the log. The casts rely on the loop above having filled these
    // cells.
    connect(static_cast<QCheckBox*>(switchAt(0)), &QCheckBox::toggled, this,
            &EnableLogsViewController::logsToFileSwitched);
    connect(static_cast<QCheckBox*>(switchAt(1)), &QCheckBox::toggled, this,
            &EnableLogsViewController::logsToConsoleSwitched);
    connect(static_cast<QCheckBox*>(switchAt(2)), &QCheckBox::toggled, this,
            &EnableLogsViewController::logsToUploadSwitched);

    auto* upload = new QTableWidgetItem(widgets::localized("Upload logs") + QStringLiteral("  \u203A"));
    upload->setData(Qt::UserRole, UploadRowTag);
    mainTableView_->setItem(UploadRow, 0, upload);
    updateUploadRow();
    connect(mainTableView_, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
}

// The QPointer is null if the upload screen has already been destroyed elsewhere, and deleting
// null does nothing.
EnableLogsViewController::~EnableLogsViewController()
{
    // The upload screen belongs to this screen even while a presenter shows it.
    delete qnDebugView_.data();
}

QAbstractButton* EnableLogsViewController::switchAt(int row) const
{
    // Gives null for a row whose cell holds no button, such as the upload row.
    return qobject_cast<QAbstractButton*>(mainTableView_->cellWidget(row, 0));
}

bool EnableLogsViewController::uploadRowEnabled() const
{
    return mainTableView_->item(UploadRow, 0)->flags().testFlag(Qt::ItemIsSelectable);
}

void EnableLogsViewController::switched(const char* key, bool on)
{
    // The value is stored before the rotation because the engine re-reads the switches when it
    // starts the new log file.
    platform::UserDefaults::standard().setObject(QLatin1String(key), on ? QStringLiteral("1") : QStringLiteral("0"));
    LogEngineControl::fromRegistry()->rotateLog();
}

void EnableLogsViewController::logsToFileSwitched(bool on) { switched("logToFiles", on); }
void EnableLogsViewController::logsToConsoleSwitched(bool on) { switched("logToConsole", on); }

void EnableLogsViewController::logsToUploadSwitched(bool on)
{
    switched("logUpload", on);
    updateUploadRow();
    // Drops any highlight on the upload row, which may just have stopped being selectable.
    mainTableView_->clearSelection();
}

void EnableLogsViewController::updateUploadRow()
{
    QTableWidgetItem* upload = mainTableView_->item(UploadRow, 0);
    const bool on = widgets::buildSetting(QStringLiteral("logUpload")).toString().toInt() == 1;
    // The row stays enabled in both states, and the selectable flag alone carries the permission
    // that uploadRowEnabled reads back.
    upload->setFlags(on ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
    upload->setForeground(on ? Qt::black : Qt::gray);
}

void EnableLogsViewController::didSelectRow(int row)
{
    // Clicks on every row arrive here, so rows 0 to 2, a greyed upload row and an upload screen
    // that no longer exists are all turned away.
    if (row != UploadRow || !uploadRowEnabled() || !qnDebugView_)
        return;
    mainTableView_->clearSelection();
    if (auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(qnDebugView_);
    else
        LOGE("No navigation shell to show the log upload screen");
}

} // namespace shell
