#pragma once
// The web view over Qt WebEngine.
#include "platform/WebPage.h"

#include <QPointer>

class QWebEngineView;

namespace platform {

class EngineWebPage : public WebPage {
    Q_OBJECT
public:
    EngineWebPage();
    ~EngineWebPage() override;

    // Makes it the factory of WebPage.
    static void install();

    QWidget* view() override;
    void setHtml(const QString& html, const QUrl& baseUrl) override;
    QUrl url() const override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override;

private:
    class Page;
    QPointer<QWebEngineView> view_;
    Page* page_ = nullptr;
    QUrl base_;
};

} // namespace platform

// The plugin's entry: a new page, owned by the caller.
extern "C" Q_DECL_EXPORT platform::WebPage* softphoneCreateWebPage();
