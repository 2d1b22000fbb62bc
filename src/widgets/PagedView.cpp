/*
 * Lays pages side by side in one wide content widget and reads the selected page from the scroll
 * bar's value. The first show or resize sets up the gesture and loads; after a change in the data
 * the owner calls reloadData. Taps on the dots and finished drags both end in
 * loadViewsForVisiblePages, which asks the delegate for the selected page and its neighbours and
 * gives up the rest.
 */
#include "widgets/PagedView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <functional>

namespace widgets {

// The row of dots over the pages; a tap left or right of the current dot moves one page.
class PagedView::PageControl : public QWidget {
public:
    explicit PageControl(QWidget* parent)
        : QWidget(parent)
    {
    }

    int pages = 1;
    int current = 0;
    // Called for taps only. PagedView writes current directly after a scroll, so that does not
    // come back here as a page change.
    std::function<void(int)> changed;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int pitch = 16;
        // Centres the row: three pages in a width of 320 start at 136, which puts the dots at 144,
        // 160 and 176.
        const double left = (width() - pages * pitch) / 2.0;
        for (int i = 0; i < pages; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i == current ? QColor(255, 255, 255) : QColor(255, 255, 255, 90));
            p.drawEllipse(QPointF(left + i * pitch + pitch / 2.0, height() / 2.0), 3.5, 3.5);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const double middle = width() / 2.0;
        // The tapped half of the control gives the direction, and a step past the first or last
        // page is dropped.
        const int next = event->position().x() < middle ? current - 1 : current + 1;
        if (next < 0 || next >= pages)
            return;
        current = next;
        update();
        if (changed)
            changed(current);
    }
};

PagedView::PagedView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setGeometry(0, 20, frame.width(), frame.height() - 20);
    content_ = new QWidget;
    content_->resize(0, frame.height() - 20);
    scrollView_->setWidget(content_);
    pageControl_ = new PageControl(this);
    pageControl_->setGeometry(0, 0, frame.width(), 20);
}

// Loaded pages go with content_, their parent; views kept for reuse have no parent and must be
// deleted here.
PagedView::~PagedView() { qDeleteAll(reuseViews_); }

QWidget* PagedView::pageControl() const { return pageControl_; }
int PagedView::pageControlPages() const { return pageControl_->pages; }
int PagedView::pageControlCurrentPage() const { return pageControl_->current; }
int PagedView::contentWidth() const { return content_->width(); }

void PagedView::reloadData()
{
    // Done once: a second connection would run the scroll handlers twice for each change of state.
    if (!dictionariesMade_) {
        dictionariesMade_ = true;
        pageControl_->changed = [this](int page) { pageChanged(page); };
        QScroller::grabGesture(scrollView_->viewport(), QScroller::LeftMouseButtonGesture);
        connect(QScroller::scroller(scrollView_->viewport()), &QScroller::stateChanged, this,
                [this](QScroller::State state) {
                    if (state == QScroller::Dragging)
                        scrollViewWillBeginDragging();
                    else if (state == QScroller::Inactive)
                        scrollViewDidEndDecelerating();
                });
    }
    const quint64 n = pageCount();
    const QSize size = pageSize();
    pageControl_->pages = int(qMax<quint64>(n, 1));
    pageControl_->setVisible(n != 0);
    content_->resize(int(n * size.width()), size.height());
    // The scroll area learns of the content's size only once it is shown; pages are reachable before.
    scrollView_->horizontalScrollBar()->setRange(0, qMax(0, int(n * size.width()) - size.width()));
    // Paging: drags come to rest on a page boundary.
    QList<qreal> snaps;
    for (quint64 i = 0; i < n; ++i)
        snaps << qreal(i * size.width());
    QScroller::scroller(scrollView_->viewport())->setSnapPositionsX(snaps);
    // Read after the range is set, because the bar clamps its value: at 1280 with only two pages
    // of 320 left, it falls back to 320, page 1.
    const quint64 selected = indexForSelectedPage();
    pageControl_->current = selected == NotFound ? 0 : int(selected);
    pageControl_->update();
    loadViewsForVisiblePages(true);
}

void PagedView::resizeEvent(QResizeEvent*)
{
    if (!dictionariesMade_)
        reloadData();
}

void PagedView::showEvent(QShowEvent*)
{
    if (!dictionariesMade_)
        reloadData();
}

QSize PagedView::pageSize() const { return scrollView_->size(); }

quint64 PagedView::pageCount() const
{
    return delegate_ ? delegate_->numberOfPagesInPagedView(const_cast<PagedView*>(this)) : 0;
}

quint64 PagedView::indexForSelectedPage() const
{
    const int w = scrollView_->width();
    if (w <= 0)
        return NotFound;
    // Rounds down to the page under the left edge: a value of 500 with pages 320 wide is page 1.
    // With no pages even index 0 fails the check below and gives NotFound.
    const quint64 index = quint64(qMax(0, scrollView_->horizontalScrollBar()->value()) / w);
    return index < pageCount() ? index : NotFound;
}

void PagedView::scrollToPageAtIndex(quint64 index, bool)
{
    if (index >= pageCount())
        return;
    scrollView_->horizontalScrollBar()->setValue(int(index * pageSize().width()));
}

QWidget* PagedView::dequeueReusableViewWithIdentifier(const QString& identifier)
{
    // take() removes the view from the pool, so the clearing at the end of
    // loadViewsForVisiblePages can't delete it while it is in use again.
    QWidget* view = reuseViews_.take(identifier);
    if (!view)
        return nullptr;
    if (auto* reusable = dynamic_cast<ReusableObject*>(view))
        reusable->prepareForReuse();
    return view;
}

QWidget* PagedView::viewForIndex(quint64 index) const { return pageViews_.value(index, nullptr); }

void PagedView::loadViewForIndex(quint64 index)
{
    // A page already loaded stays as it is, so repeated passes ask the delegate only for what is
    // new.
    if (pageViews_.contains(index) || !delegate_)
        return;
    QWidget* view = delegate_->pagedViewViewForPageAtIndex(this, index);
    if (!view)
        return;
    const QSize size = pageSize();
    view->setParent(content_);
    view->setGeometry(int(index * size.width()), 0, size.width(), size.height());
    // setParent hides a widget, so the page has to be shown again, a reused one too.
    view->show();
    pageViews_.insert(index, view);
}

void PagedView::unloadViewForIndex(quint64 index)
{
    QWidget* view = pageViews_.take(index);
    if (!view)
        return;
    view->hide();
    // From here content_ no longer owns the view: it is either deleted below or held by the reuse
    // pool.
    view->setParent(nullptr);
    auto* reusable = dynamic_cast<ReusableObject*>(view);
    if (!reusable) {
        delete view;
        return;
    }
    // One view per identifier: a later one replaces an earlier one.
    QWidget* earlier = reuseViews_.value(reusable->reuseIdentifier(), nullptr);
    if (earlier && earlier != view)
        delete earlier;
    reuseViews_.insert(reusable->reuseIdentifier(), view);
}

void PagedView::loadViewsForVisiblePages(bool reload)
{
    const quint64 selected = indexForSelectedPage();
    // With no selected page, -2 puts even index 0 beyond s + 1, so the loop unloads everything.
    const qint64 s = selected == NotFound ? -2 : qint64(qint32(selected));
    const quint64 n = pageCount();
    // Loaded pages may lie past a count that has shrunk: with pages up to 4 loaded and a count of
    // 2, the loop still runs to 4 and unloads 2 to 4.
    const quint64 m = pageViews_.isEmpty() ? 0 : pageViews_.lastKey() + 1;
    const quint64 end = qMax(n, m);
    for (quint64 j = 0; j < end; ++j) {
        const qint64 k = qint64(j);
        // With five pages and page 2 selected, 1 to 3 stay. Going from page 1 to 2 gives up page 0
        // before page 3 is asked for, so the delegate can dequeue the view of 0 for it.
        if (j >= n || k < s - 1 || k > s + 1) {
            unloadViewForIndex(j);
            continue;
        }
        if (reload)
            unloadViewForIndex(j);
        loadViewForIndex(j);
    }
    // The pool lasts for one pass only; what the delegate did not take up is deleted.
    qDeleteAll(reuseViews_);
    reuseViews_.clear();
}

void PagedView::pageChanged(int page)
{
    // Scroll first: loading takes the selected page from the scroll bar.
    scrollToPageAtIndex(quint64(qMax(0, page)), true);
    loadViewsForVisiblePages(false);
}

// The scroller already keeps a drag from reaching the pages as taps.
void PagedView::scrollViewWillBeginDragging() {}

void PagedView::scrollViewDidEndDragging() {}

void PagedView::scrollViewDidEndDecelerating()
{
    const quint64 selected = indexForSelectedPage();
    pageControl_->current = selected == NotFound ? 0 : int(selected);
    pageControl_->update();
    loadViewsForVisiblePages(false);
}

} // namespace widgets
