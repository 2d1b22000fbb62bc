#pragma once
// The list of a popup menu: one row per item, label and image; a chosen row runs its item after
// the current event, and the menu hides.
#include "widgets/PopupItem.h"

#include <QList>
#include <QSize>
#include <QTableWidget>
#include <memory>

namespace widgets {

class UIMenuPopup;

class PopupContentViewController : public QTableWidget {
    Q_OBJECT
public:
    PopupContentViewController(UIMenuPopup* popup, QWidget* parent = nullptr);

    QList<std::shared_ptr<PopupItem>>& items() { return items_; }
    const QList<std::shared_ptr<PopupItem>>& items() const { return items_; }
    void setItems(const QList<std::shared_ptr<PopupItem>>& items) { items_ = items; }

    // The size the list asks of a popover.
    QSize contentSizeForViewInPopover() const { return contentSize_; }
    void setContentSizeForViewInPopover(const QSize& size) { contentSize_ = size; }

    void reloadData();
    void didSelectRow(int row);
    // Runs on the main thread after the selection was handled (the name is the menu's own).
    void actionOnBackThread(const std::shared_ptr<PopupItem>& item);

private:
    UIMenuPopup* myPopup_; // the menu that owns this list
    QList<std::shared_ptr<PopupItem>> items_;
    QSize contentSize_;
};

} // namespace widgets
