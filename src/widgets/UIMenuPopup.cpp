/*
 * Runs a popup menu as a child panel of the host view, not as a window of its own. Items collect
 * in the controller's list while addItem() works out the content size; show() wraps the controller
 * in a new Popover and watches the host for presses outside it. onHide() undoes this and takes the
 * controller back before the panel is deleted, so the same list serves each showing. hidden_ and
 * popover_ carry the state between these steps.
 */
#include "widgets/UIMenuPopup.h"

#include "widgets/KeyboardAccess.h"
#include "widgets/PopupContentViewController.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace widgets {

namespace {
const int MaxWidth = 250;
const int Arrow = 12;
const int Border = 6;
} // namespace

// A rounded panel with an arrow towards the anchor, around the list.
class UIMenuPopup::Popover : public QWidget {
public:
    // The content must be a PopupContentViewController, as the cast below is unchecked, and its
    // content size must be set beforehand because the panel is measured from it.
    Popover(QWidget* host, QWidget* content, const QRect& anchor, quint64 directions)
        : QWidget(host)
        , content_(content)
    {
        content->setParent(this);
        const QSize size = static_cast<PopupContentViewController*>(content)->contentSizeForViewInPopover();
        const QRect bounds = host->rect();
        // Two small rows 100 wide give a content of 100 x 63, so the panel is 112 wide and 63 + 12
        // + 12 = 87 high.
        const int w = size.width() + 2 * Border, h = size.height() + 2 * Border + Arrow;
        // Prefer the arrow up (the panel below the anchor), then down, as permitted.
        const bool spaceBelow = anchor.bottom() + h <= bounds.bottom();
        // In a host whose last row is 479, an anchor ending at 420 leaves no room for a height of
        // 87. The panel then goes above if ArrowDown is permitted, and stays below if only ArrowUp
        // is. Without ArrowUp it goes above in any case.
        arrowUp_ = (directions & ArrowUp) && (spaceBelow || !(directions & ArrowDown));
        // Keeps the panel inside the host. For a host 320 wide, a panel of 112 and an anchor
        // centred at 300, x is cut from 244 to 208. The inner qMax keeps the upper bound from
        // going below 0 when the panel is wider than the host.
        const int x = qBound(0, anchor.center().x() - w / 2, qMax(0, bounds.width() - w));
        const int y = arrowUp_ ? anchor.bottom() + 1 : anchor.top() - h;
        setGeometry(x, y, w, h);
        // The arrow still points at the anchor after x was shifted: 300 - 208 = 92, within 18 to
        // 94 so that it stays clear of the rounded corners.
        arrowX_ = qBound(Border + Arrow, anchor.center().x() - x, w - Border - Arrow);
        content->setGeometry(Border, Border + (arrowUp_ ? Arrow : 0), size.width(), size.height());
        content->show();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the one-pixel outline inside the widget.
        const QRectF panel = QRectF(rect()).adjusted(0.5, arrowUp_ ? Arrow : 0.5, -0.5, arrowUp_ ? -0.5 : -Arrow);
        path.addRoundedRect(panel, 8, 8);
        QPolygonF arrow;
        if (arrowUp_)
            arrow << QPointF(arrowX_ - Arrow, Arrow + 1) << QPointF(arrowX_, 0.5)
                  << QPointF(arrowX_ + Arrow, Arrow + 1);
        else
            arrow << QPointF(arrowX_ - Arrow, height() - Arrow - 1) << QPointF(arrowX_, height() - 0.5)
                  << QPointF(arrowX_ + Arrow, height() - Arrow - 1);
        path.addPolygon(arrow);
        p.setPen(QPen(QColor(40, 40, 48), 1));
        p.setBrush(QColor(40, 40, 48, 235));
        // The arrow's base reaches one pixel into the panel; simplified() merges both shapes, so
        // no outline is drawn across the joint.
        p.drawPath(path.simplified());
    }

private:
    QWidget* content_;
    bool arrowUp_ = true;
    int arrowX_ = 0;
};

// Without a host view show() does nothing until setRect() supplies one.
UIMenuPopup::UIMenuPopup()
    : UIMenuPopup(nullptr, QRect(), false)
{
}

UIMenuPopup::UIMenuPopup(QWidget* view, const QRect& rect, bool big)
    : nrect_(rect)
    , view_(view)
{
    big_ = big;
    possibleArrowDirections_ = ArrowUp;
    controller_ = std::make_unique<PopupContentViewController>(this);
    tempFont_.setPixelSize(big ? 32 : 23);
    tempFont_.setBold(true);
    hidden_ = true;
}

UIMenuPopup::~UIMenuPopup()
{
    hide();
    // The list may still sit in a popover being torn down; take it out first.
    if (controller_)
        controller_->setParent(nullptr);
}

void UIMenuPopup::setRect(const QRect& rect, QWidget* view)
{
    nrect_ = rect;
    view_ = view;
}

void UIMenuPopup::addItem(const QString& label, const char* event, QObject* object, const QImage& image)
{
    controller_->items().append(std::make_shared<PopupItem>(label, event, object, image));
    // A small-font label 100 wide with an image needs 100 + 12 + 24 = 136. The widest row sets the
    // menu's width, up to MaxWidth.
    int rowWidth = int(QFontMetricsF(tempFont_).horizontalAdvance(label)) + 12;
    if (!image.isNull()) {
        rowWidth += big_ ? 48 : 24;
        ++withImages_;
    }
    if (rowWidth > maxW_)
        maxW_ = qMin(rowWidth, MaxWidth);
    const int rowHeight = big_ ? 50 : 32;
    controller_->setContentSizeForViewInPopover(QSize(maxW_, int(controller_->items().size()) * rowHeight - 1));
}

int UIMenuPopup::removeItemsWithLabel(const QString& label)
{
    auto& items = controller_->items();
    int removed = 0;
    // Going backwards keeps the remaining indexes valid after a removal; every item with the label
    // goes.
    for (auto i = items.size() - 1; i >= 0; --i) {
        if (items[i]->plabel == label) {
            items.removeAt(i);
            ++removed;
        }
    }
    return removed;
}

void UIMenuPopup::clearItems()
{
    maxW_ = 0;
    controller_->items().clear();
}

int UIMenuPopup::itemsCount() const { return int(controller_->items().size()); }

void UIMenuPopup::show()
{
    if (!hidden_ || !view_)
        return;
    controller_->reloadData();
    popover_ = new Popover(view_, controller_.get(), nrect_, possibleArrowDirections_);
    // A press outside the popover is its loss of focus.
    view_->installEventFilter(this);
    // A press is delivered to the child under the pointer, so filtering the host alone would miss
    // it. Children added to the host after this point are not watched.
    for (QWidget* child : view_->findChildren<QWidget*>())
        if (child != popover_ && !popover_->isAncestorOf(child))
            child->installEventFilter(this);
    popover_->raise();
    closeOnEscape(popover_, [this] { hide(); });
    // The keyboard lands on the first row, so arrows, Enter and Esc work at once.
    controller_->setFocus(Qt::PopupFocusReason);
    if (controller_->rowCount() > 0)
        controller_->setCurrentCell(0, 0);
    hidden_ = false;
}

void UIMenuPopup::hide()
{
    if (!hidden_)
        onHide();
}

void UIMenuPopup::showHide()
{
    if (hidden_)
        show();
    else
        hide();
}

void UIMenuPopup::onHide()
{
    hidden_ = true;
    if (view_) {
        view_->removeEventFilter(this);
        // Removing a filter that was not installed has no effect, so the popover's own children
        // need no exception here.
        for (QWidget* child : view_->findChildren<QWidget*>())
            child->removeEventFilter(this);
    }
    if (popover_) {
        controller_->hide();
        // controller_ owns the list; left as the panel's child, it would be deleted along with the
        // panel.
        controller_->setParent(nullptr);
        popover_->hide();
        // Deferred, because hiding may be started by an event the popover is still handling, such
        // as Esc.
        popover_->deleteLater();
    }
    popover_ = nullptr;
}

bool UIMenuPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !hidden_ && popover_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != popover_ && !popover_->isAncestorOf(widget)) {
            hide();
            // The press is consumed: it closes the menu and does not also click what lies under
            // the pointer.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace widgets
