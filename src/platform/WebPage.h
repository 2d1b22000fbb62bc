#pragma once
// The phone's web view as the application uses it: a page loaded from a text with a base
// address, the start, end and failure of each load, a say over every navigation, and scripts
// evaluated on the loaded page. A stand-in over a browser engine registers its factory at start.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class QWidget;

namespace platform {

class WebPage : public QObject {
    Q_OBJECT
public:
    // The error code of a load that was stopped or refused rather than failed.
    static constexpr int LoadCancelled = -999;

    using Factory = std::function<std::unique_ptr<WebPage>()>;
    static void setFactory(Factory factory);
    static bool available();
    // A new page, or null without a factory.
    static std::unique_ptr<WebPage> create();

    // The page's view; the page owns it until it is reparented.
    virtual QWidget* view() = 0;
    virtual void setHtml(const QString& html, const QUrl& baseUrl) = 0;
    // The address of the shown page (the base address of a page set from text).
    virtual QUrl url() const = 0;
    // Calls `done` with the expression's value once it is known, on the main thread.
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;

    // Asked before every navigation of the page; false refuses it.
    void setNavigationFilter(std::function<bool(const QUrl&)> filter) { filter_ = std::move(filter); }

signals:
    void loadStarted();
    void loadFinished();
    void loadFailed(int code, const QString& description);

protected:
    bool mayNavigate(const QUrl& url) const { return !filter_ || filter_(url); }

private:
    std::function<bool(const QUrl&)> filter_;
};

} // namespace platform
