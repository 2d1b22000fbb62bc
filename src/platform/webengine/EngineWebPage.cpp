/*
 * Adapts a Qt WebEngine view and page to the WebPage interface, turning the engine's load states
 * into its signals and main-frame navigations into questions to the filter. install() registers
 * the class as the factory, while the plugin entry makes a page directly. The view owns the page,
 * and this object owns the view until a parent takes it.
 */
#include "platform/webengine/EngineWebPage.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace platform {

class EngineWebPage::Page : public QWebEnginePage {
public:
    // The cast picks the constructor that takes a parent; a bare nullptr would also match the one
    // taking a profile.
    explicit Page(EngineWebPage* owner)
        : QWebEnginePage(static_cast<QObject*>(nullptr))
        , owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Frames inside the page load without asking the filter.
        return !isMainFrame || owner->mayNavigate(url);
    }

private:
    EngineWebPage* owner;
};

EngineWebPage::EngineWebPage()
    : view_(new QWebEngineView)
    , page_(new Page(this))
{
    page_->setParent(view_);
    view_->setPage(page_);
    connect(page_, &QWebEnginePage::loadStarted, this, &WebPage::loadStarted);
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus: emit loadFinished(); break;
        case QWebEngineLoadingInfo::LoadStoppedStatus: emit loadFailed(LoadCancelled, info.errorString()); break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A refused navigation ends as an aborted load, as a cancelled one does.
            emit loadFailed(info.errorCode() == -3 ? LoadCancelled : info.errorCode(), info.errorString());
            break;
        default: break;
        }
    });
}

EngineWebPage::~EngineWebPage()
{
    // A parented view belongs to its parent, and the QPointer is null if that parent has already
    // deleted it.
    if (view_ && !view_->parent())
        delete view_;
}

void EngineWebPage::install()
{
    WebPage::setFactory([] { return std::make_unique<EngineWebPage>(); });
}

QWidget* EngineWebPage::view() { return view_; }

void EngineWebPage::setHtml(const QString& html, const QUrl& baseUrl)
{
    // Kept because url() falls back to it when the engine reports an empty or data address.
    base_ = baseUrl;
    page_->setHtml(html, baseUrl);
}

QUrl EngineWebPage::url() const
{
    // A page set from text may be reported under its data address.
    const QUrl shown = page_->url();
    return shown.isEmpty() || shown.scheme() == QLatin1String("data") ? base_ : shown;
}

void EngineWebPage::runJavaScript(const QString& script, std::function<void(const QVariant&)> done)
{
    page_->runJavaScript(script, [done = std::move(done)](const QVariant& value) {
        if (done)
            done(value);
    });
}

} // namespace platform

platform::WebPage* softphoneCreateWebPage() { return new platform::EngineWebPage(); }
