/*
 * Shows the accounts of the registered manager as rows and flips an account between enabled and
 * disabled on a click. The rows are only a copy of the manager's state, refilled by reloadData at
 * construction and after a click. A click goes to didSelectRow, which finds the account by the uid
 * kept in the row, asks the manager for the change and reloads. Nothing here listens to the
 * manager, so a change made elsewhere shows at the next reloadData.
 */
#include "accounts/ui/AccountsListViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "platform/Bundle.h"
#include "settings/SettingsClassRegistry.h"
#include "widgets/GUICustomizer.h"
#include "widgets/SettingsImages.h"

#include <QFile>
#include <QListWidget>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace accounts_ui {

const QString AccountsListViewController::className = QStringLiteral("AccountsListViewController");
const QString AccountsListViewController::cellIdentifier = QStringLiteral("CellAccount");

namespace {

constexpr int kUidRole = Qt::UserRole;
constexpr int kIdentifierRole = Qt::UserRole + 1;
constexpr qreal kCornerRadius = 10;

// The application's own icon file when the build ships one, else our drawing.
QIcon applicationIcon(const QString& name)
{
    const QString file = platform::Bundle::resourcesPath() + QStringLiteral("/Res/Application Icons/") + name;
    if (QFile::exists(file)) {
        QImage image(file);
        // A file that exists but cannot be decoded falls back to the drawing as well.
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    return QIcon(QPixmap::fromImage(widgets::SettingsImages::named(name)));
}

} // namespace

AccountsListViewController::AccountsListViewController(QWidget* parent)
    : QWidget(parent)
    , manager(core::Askable::askFor(accounts::kAccountsMgrInstance))
{
    setObjectName(className);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new QListWidget(this);
    table->setFrameShape(QFrame::NoFrame);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideNone);
    table->setIconSize(QSize(30, 30));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are not kept selected: a tap acts at once.
    table->setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);
    layout->addWidget(table);
    if (auto* customizer = widgets::GUICustomizer::fromRegistry().get())
        customizer->customizeTable(table);
    // The row number is worked out at the click, since rows come and go with reloads.
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { didSelectRow(table->row(item)); });
    reloadData();
}

void AccountsListViewController::registerAsSettingsClass()
{
    // The screen is made without a parent, so the shared pointer is its owner.
    settings::SettingsClassRegistry::registerClass(
        className, [] { return std::static_pointer_cast<QObject>(std::make_shared<AccountsListViewController>()); });
}

void AccountsListViewController::reloadData()
{
    const auto mgr = manager.lock();
    const QList<std::shared_ptr<accounts::Member>> all
        = mgr ? mgr->allAccounts() : QList<std::shared_ptr<accounts::Member>>();
    // Rows are refilled in place: a reload may run inside the click of one of them.
    while (table->count() > all.size())
        delete table->takeItem(table->count() - 1);
    // An item built with the table as its parent appends itself and belongs to the table; one
    // taken out with takeItem has to be deleted by hand, as above.
    while (table->count() < all.size())
        new QListWidgetItem(table);
    // The manager needs no check in here: without one the list is empty and the body does not run.
    for (int row = 0; row < all.size(); ++row) {
        const auto& account = all[row];
        QListWidgetItem* item = table->item(row);
        item->setText(account->displayName());
        item->setIcon(applicationIcon(mgr->isAccountEnabled(account->uid()) ? QStringLiteral("selected.png")
                                                                            : QStringLiteral("unselected.png")));
        item->setSizeHint(QSize(0, rowHeight));
        item->setData(kUidRole, account->uid());
        item->setData(kIdentifierRole, cellIdentifier);
    }
    // Six accounts give 6 * 44 = 264 with no scroll bar. Seven would need 308, so the height stays
    // at 286, six and a half rows, and the cut row shows that there is more. No accounts give
    // height 0.
    bouncing = all.size() >= scrollingFromRows;
    table->setVerticalScrollBarPolicy(bouncing ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedHeight(bouncing ? scrollingHeight : rowHeight * int(all.size()));
}

void AccountsListViewController::didSelectRow(int row)
{
    const auto mgr = manager.lock();
    QListWidgetItem* item = table->item(row);
    if (!mgr || !item)
        return;
    const int uid = item->data(kUidRole).toInt();
    // The account may have been removed since the last reload; then nothing is toggled, but the
    // reload still drops its row.
    if (mgr->accountByUID(uid))
        mgr->accountEnabledChanged(uid, !mgr->isAccountEnabled(uid));
    // All rows are refreshed, because in single account mode enabling one account can disable
    // another. The reload may delete items, so the item is not used after it.
    reloadData();
    table->clearSelection();
}

void AccountsListViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // A mask does not follow the widget's size, so it is cut anew at each resize, including those
    // caused by setFixedHeight in reloadData.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

} // namespace accounts_ui
