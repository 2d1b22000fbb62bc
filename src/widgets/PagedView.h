#pragma once
// A horizontally paged area with a page indicator, filled page by page from a data source; only
// the page on screen and its two neighbours stay loaded, and pages given up can be reused.
#include <QHash>
#include <QMap>
#include <QSize>
#include <QString>
#include <QWidget>
#include <limits>

class QScrollArea;

namespace widgets {

class PagedView;

class PagedViewDelegate {
public:
    virtual ~PagedViewDelegate() = default;
    virtual quint64 numberOfPagesInPagedView(PagedView* view) = 0;
    // The view takes ownership of the page; null is no page.
    virtual QWidget* pagedViewViewForPageAtIndex(PagedView* view, quint64 index) = 0;
};

// Adopted by page views that can be reused.
class ReusableObject {
public:
    virtual ~ReusableObject() = default;
    virtual QString reuseIdentifier() const = 0;
    virtual void prepareForReuse() = 0;
};

class PagedView : public QWidget {
    Q_OBJECT
public:
    static constexpr quint64 NotFound = quint64(std::numeric_limits<qint64>::max());

    explicit PagedView(const QRect& frame, QWidget* parent = nullptr);
    ~PagedView() override;

    void reloadData();
    QSize pageSize() const;
    quint64 pageCount() const;
    quint64 indexForSelectedPage() const;
    void scrollToPageAtIndex(quint64 index, bool animated);
    // A kept view for that identifier, readied for reuse and no longer kept; null when none.
    QWidget* dequeueReusableViewWithIdentifier(const QString& identifier);
    QWidget* viewForIndex(quint64 index) const;
    void loadViewForIndex(quint64 index);
    void unloadViewForIndex(quint64 index);
    void loadViewsForVisiblePages(bool reload);
    void pageChanged(int page);

    void scrollViewWillBeginDragging();
    void scrollViewDidEndDragging();
    void scrollViewDidEndDecelerating();

    PagedViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PagedViewDelegate* delegate) { delegate_ = delegate; }

    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* pageControl() const;
    int pageControlPages() const;
    int pageControlCurrentPage() const;
    // Loaded page indices, ascending.
    QList<quint64> loadedPages() const { return pageViews_.keys(); }
    int contentWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class PageControl;

    QScrollArea* scrollView_ = nullptr;
    PageControl* pageControl_ = nullptr;
    QWidget* content_ = nullptr;
    bool dictionariesMade_ = false;
    QMap<quint64, QWidget*> pageViews_;
    QHash<QString, QWidget*> reuseViews_;
    PagedViewDelegate* delegate_ = nullptr;
};

} // namespace widgets
