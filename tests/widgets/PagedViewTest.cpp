/*
 * Drives PagedView from a scripted page source and checks which pages are loaded, recycled and
 * dropped as the selected page moves; two more tests cover row touches in ConversationTableView
 * and the content loading of MessageBar. The source asks the view for a recycled page first,
 * creates one only when none comes back, and records the requests it gets. The paging tests set
 * the delegate, load by reloading or by showing the host, and after a scroll run a separate load
 * step before they look at the loaded pages.
 */
#include "ShellTestSupport.h"

#include "widgets/ConversationTableView.h"
#include "widgets/MessageBar.h"
#include "widgets/PagedView.h"
#include "widgets/SquareStripe.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using widgets::PagedView;

namespace {

// Counts its recyclings, so a test can tell a page that came back from one that was newly made.
class Page : public QWidget, public widgets::ReusableObject {
public:
    explicit Page(QString id)
        : id_(std::move(id))
    {
    }
    QString reuseIdentifier() const override { return id_; }
    void prepareForReuse() override { ++reused; }
    int reused = 0;
    quint64 index = 0;

private:
    QString id_;
};

// Has no reuse identifier, so the view has nothing to file it under once it is given up.
class PlainPage : public QWidget {};

struct Source : widgets::PagedViewDelegate {
    quint64 pages = 10;
    bool reusable = true;
    int created = 0;
    QList<quint64> asked;
    quint64 numberOfPagesInPagedView(PagedView*) override { return pages; }
    QWidget* pagedViewViewForPageAtIndex(PagedView* view, quint64 index) override
    {
        // Recorded before the branch, so the list holds the order of requests whether the page is
        // new or recycled.
        asked << index;
        if (!reusable) {
            ++created;
            return new PlainPage;
        }
        // The cast relies on "emo" being used for Page objects alone; another class filed under
        // that identifier would make it invalid.
        auto* page = static_cast<Page*>(view->dequeueReusableViewWithIdentifier("emo"));
        if (!page) {
            ++created;
            page = new Page("emo");
        }
        // A recycled page still carries the index of its former place, so it is set on both paths.
        page->index = index;
        return page;
    }
};

class PagedViewTest : public shell_testing::ShellTest {};

TEST_F(PagedViewTest, ZeroPagesHideTheIndicatorAndLoadNothing)
{
    Source source;
    source.pages = 0;
    PagedView view(QRect(0, 0, 320, 220), host.get());
    view.setDelegate(&source);
    view.reloadData();
    EXPECT_TRUE(view.pageControl()->isHidden());
    // The control still counts one page when the source has none, so its hidden state is what
    // tells the two apart.
    EXPECT_EQ(view.pageControlPages(), 1);
    EXPECT_TRUE(view.loadedPages().isEmpty());
    EXPECT_EQ(view.contentWidth(), 0);
    EXPECT_EQ(view.indexForSelectedPage(), PagedView::NotFound);
}

TEST_F(PagedViewTest, PagesAroundTheSelectedOneAreLoadedAndReusedWithinAPass)
{
    Source source;
    PagedView view(QRect(0, 0, 320, 220), host.get());
    view.setDelegate(&source);
    view.reloadData();
    // The height of 220 splits into 20 for the page control and 200 for the pages; ten pages of
    // 320 give the content width of 3200.
    EXPECT_EQ(view.scrollView()->geometry(), QRect(0, 20, 320, 200));
    EXPECT_EQ(view.pageControl()->geometry(), QRect(0, 0, 320, 20));
    EXPECT_EQ(view.contentWidth(), 3200);
    // Page 0 has no left neighbour, so the window holds two pages instead of three.
    EXPECT_EQ(view.loadedPages(), (QList<quint64>{0, 1}));
    EXPECT_EQ(source.created, 2);
    auto* pageOne = static_cast<Page*>(view.viewForIndex(1));

    view.scrollToPageAtIndex(5, false);
    EXPECT_EQ(view.indexForSelectedPage(), 5u);
    view.scrollViewDidEndDecelerating();
    EXPECT_EQ(view.loadedPages(), (QList<quint64>{4, 5, 6}));
    EXPECT_EQ(view.pageControlCurrentPage(), 5);
    // Pages 0 and 1 went under one identifier: only the later one was kept, and page 4 took it.
    EXPECT_EQ(view.viewForIndex(4), pageOne);
    EXPECT_EQ(pageOne->reused, 1);
    // Page 4 starts at 4 x 320 = 1280.
    EXPECT_EQ(pageOne->geometry(), QRect(1280, 0, 320, 200));
    // Two pages from the first load plus new ones for 5 and 6; page 4 was recycled.
    EXPECT_EQ(source.created, 4);
    for (quint64 i : {4, 5, 6})
        EXPECT_EQ(static_cast<Page*>(view.viewForIndex(i))->index, i);

    // Nothing given up in an earlier pass survives into the next one.
    view.scrollToPageAtIndex(9, false);
    view.scrollViewDidEndDecelerating();
    EXPECT_EQ(view.loadedPages(), (QList<quint64>{8, 9}));
    EXPECT_EQ(view.dequeueReusableViewWithIdentifier("emo"), nullptr);
}

TEST_F(PagedViewTest, NoSelectedPageUnloadsEverything)
{
    Source source;
    PagedView view(QRect(0, 0, 320, 220), host.get());
    view.setDelegate(&source);
    view.reloadData();
    view.scrollToPageAtIndex(8, false);
    view.loadViewsForVisiblePages(false);
    // Page 8 starts at 2560, while five pages end at 1600. No reload follows, so the view has to
    // ask for the count again to notice.
    source.pages = 5; // the offset now lies beyond the last page
    EXPECT_EQ(view.indexForSelectedPage(), PagedView::NotFound);
    view.loadViewsForVisiblePages(false);
    EXPECT_TRUE(view.loadedPages().isEmpty());
}

TEST_F(PagedViewTest, PagesWithoutReuseAreNeverOffered)
{
    Source source;
    source.reusable = false;
    PagedView view(QRect(0, 0, 320, 220), host.get());
    view.setDelegate(&source);
    view.reloadData();
    view.scrollToPageAtIndex(5, false);
    view.loadViewsForVisiblePages(false);
    // Two for pages 0 and 1, then three for 4, 5 and 6, since none could be recycled.
    EXPECT_EQ(source.created, 5);
    EXPECT_EQ(view.loadedPages(), (QList<quint64>{4, 5, 6}));
}

TEST_F(PagedViewTest, ReloadAsksForTheVisiblePagesAgainAndFirstLayoutLoadsOnce)
{
    Source source;
    PagedView view(QRect(0, 0, 320, 220), host.get());
    view.setDelegate(&source);
    host->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.asked.size() >= 2; }, 5000));
    EXPECT_EQ(source.asked, (QList<quint64>{0, 1}));
    // A later change of size must not ask for the same pages again.
    view.resize(320, 221);
    EXPECT_EQ(source.asked.size(), 2);
    view.reloadData();
    EXPECT_EQ(source.asked, (QList<quint64>{0, 1, 0, 1}));
}

class TouchSink : public QWidget {
public:
    int presses = 0;
    QPoint at;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        at = event->position().toPoint();
    }
};

TEST_F(PagedViewTest, TableTouchReachesRowAndReceiver)
{
    widgets::ConversationTableView table(host.get());
    table.setGeometry(0, 0, 320, 400);
    table.setRowCount(5);
    table.setColumnCount(1);
    host->show();
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table itself.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(2, 0)).center());
    EXPECT_EQ(table.currentRow(), 2); // without a receiver nothing else happens
    TouchSink sink;
    table.setToucheDelegate(&sink);
    const QPoint row3 = table.visualRect(table.model()->index(3, 0)).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, row3);
    EXPECT_EQ(table.currentRow(), 3);
    // The receiver gets the press in addition to the row selection, not instead of it.
    EXPECT_EQ(sink.presses, 1);
}

TEST_F(PagedViewTest, MessageBarLoadsItsContentOnce)
{
    widgets::MessageBar bar(QRect(0, 0, 320, 50), host.get());
    QWidget* main = bar.mainView();
    ASSERT_NE(main, nullptr);
    // The constructor has already loaded the content; a second call must keep the same main view,
    // or pointers held to it would go stale.
    bar.loadFromNib();
    EXPECT_EQ(bar.mainView(), main);
    EXPECT_EQ(bar.squareStripe()->shadowHeight(), 3);
    EXPECT_EQ(bar.squareStripe()->dividerPosition(), 64);
    EXPECT_TRUE(bar.squareStripe()->dividerStickedToRightBound());
    EXPECT_TRUE(bar.squareStripe()->isDefaultStyle());
    EXPECT_EQ(bar.textView()->font().pixelSize(), 14);
    EXPECT_NE(bar.sendButton(), nullptr);
    EXPECT_NE(bar.emoButton(), nullptr);
}

} // namespace
