/*
 * Shows a popup's items as a one-column table and turns a click or a keyboard choice into a call
 * on the item's target or on the popup's default delegate. reloadData builds the rows from items_,
 * so it has to run again after that list changes. Both kinds of choice meet in didSelectRow, which
 * queues actionOnBackThread and hides the popup, so the action starts with the menu already told
 * to hide.
 */
#include "widgets/PopupContentViewController.h"

#include "widgets/KeyboardAccess.h"
#include "widgets/UIMenuPopup.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMetaObject>
#include <QTimer>

namespace widgets {

PopupContentViewController::PopupContentViewController(UIMenuPopup* popup, QWidget* parent)
    : QTableWidget(parent)
    , myPopup_(popup)
{
    setColumnCount(1);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QTableWidget { background: white; color: black; }"));
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
    chooseRowsFromKeyboard(this, [this](int row) { didSelectRow(row); });
    nameControl(this, QCoreApplication::translate("Localizable", "Menu"));
}

void PopupContentViewController::reloadData()
{
    const bool big = myPopup_->isBig();
    clearContents();
    setRowCount(int(items_.size()));
    verticalHeader()->setDefaultSectionSize(big ? 50 : 32);
    QFont font;
    font.setPixelSize(big ? 24 : 16);
    for (int row = 0; row < items_.size(); ++row) {
        const PopupItem& item = *items_[row];
        auto* cell = new QTableWidgetItem(QIcon(QPixmap::fromImage(item.image)), item.plabel);
        cell->setFont(font);
        cell->setForeground(Qt::black);
        cell->setBackground(Qt::white);
        cell->setData(Qt::AccessibleTextRole, item.plabel);
        setItem(row, 0, cell);
    }
}

void PopupContentViewController::didSelectRow(int row)
{
    // The table keeps its rows until the next reloadData, so a row past the end of a shortened
    // items_ is ignored.
    if (row < 0 || row >= items_.size())
        return;
    clearSelection();
    // The shared copy keeps the item alive until the timer fires, even if items_ is replaced in
    // between.
    const std::shared_ptr<PopupItem> item = items_[row];
    QPointer<PopupContentViewController> self(this);
    QTimer::singleShot(0, this, [self, item] {
        if (self)
            self->actionOnBackThread(item);
    });
    myPopup_->hide();
}

void PopupContentViewController::actionOnBackThread(const std::shared_ptr<PopupItem>& item)
{
    if (!item->pevent.isEmpty()) {
        // A named method must be invokable and take one QString. When its target has been
        // destroyed, pobject is null and nothing runs: the delegate is asked only for items
        // without a method name.
        if (item->pobject)
            QMetaObject::invokeMethod(item->pobject, item->pevent.constData(), Q_ARG(QString, item->plabel));
        return;
    }
    if (const auto delegate = myPopup_->defaultDelegate())
        delegate->onPopupMenuItemWithCaption(item->plabel);
}

} // namespace widgets
