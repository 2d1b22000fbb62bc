/*
 * Stands in for what surrounds the log-in and sign-up screens, so that a test can play both the
 * user and the services. The fakes note calls in public fields that a test reads back, and keep
 * button and purchase callbacks so that the test can fire them later. CountryListFile swaps a
 * process-wide path for as long as it lives, and waitFor runs the event loop by hand until a
 * condition holds.
 */
#pragma once
// What the log-in and sign-up screen tests stand in for: the shell's top bar, the store purchase
// manager and the web view, plus a country list of the test's own.
#include "calling/CountryList.h"
#include "core/Askable.h"
#include "operator/SignupStore.h"
#include "platform/WebPage.h"
#include "widgets/TopBarControl.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

namespace operator_ui_test {

// Records what the screens ask of the top bar.
class FakeTopBar : public QObject, public widgets::TopBarControl {
public:
    void setMode(int mode) override { modes << mode; }
    int mode() const override { return modes.isEmpty() ? 0 : modes.last(); }
    void setAuxLabelText(const QString& text) override { title = text; }
    QAbstractButton* rightActionButton() const override { return right.get(); }
    QAbstractButton* secondRightActionButton() const override { return nullptr; }
    void setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                              const QImage&) override
    {
        // The name is worked out before the next line moves the callback away, as a moved-from
        // std::function can no longer be tested reliably. With a null context both name and
        // callback end up empty.
        rightName = context && action ? name : QString();
        rightAction = context ? std::move(action) : std::function<void()>();
    }
    void setSecondRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                    const QImage&) override
    {
        secondRightName = context && action ? name : QString();
        secondRightAction = context ? std::move(action) : std::function<void()>();
    }
    bool setPageItem(int buttonNr, const QString& itemName) override
    {
        pageItems << QStringLiteral("%1:%2").arg(buttonNr).arg(itemName);
        return true;
    }
    void setPageBuilder(int buttonNr, const QString& selector, const QString& normal, const QString& pressed) override
    {
        builders << QStringLiteral("%1:%2:%3:%4").arg(buttonNr).arg(selector, normal, pressed);
    }
    void selectPage(int page, bool forceReload) override
    {
        // The flag is recorded as a digit: page 2 with a forced reload becomes "2:1".
        pages << QStringLiteral("%1:%2").arg(page).arg(forceReload);
    }

    QList<int> modes;
    QString title;
    QStringList pageItems, builders, pages;
    QString rightName, secondRightName;
    std::function<void()> rightAction, secondRightAction;
    std::unique_ptr<QPushButton> right = std::make_unique<QPushButton>();
};

// A store with the products the test names; purchases are recorded and fail when told to.
class FakeSignupStore : public QObject, public operator_services::SignupStore {
public:
    void fetchAvailableProducts() override { ++fetches; }
    QStringList verifiedProductIdentifiers() const override { return products; }
    bool buyProduct(const QString& id, std::function<void(const QString&)> failed) override
    {
        bought << id;
        // Kept so the test can report a failure when it likes by calling fail(message); returning
        // true says that the purchase was taken on.
        fail = std::move(failed);
        return true;
    }
    int fetches = 0;
    QStringList products, bought;
    std::function<void(const QString&)> fail;
};

// A web view whose loads the test plays.
class FakeWebPage : public platform::WebPage {
public:
    FakeWebPage() { lastMade = this; }
    ~FakeWebPage() override
    {
        // An older page destroyed after a newer one was made must not wipe the pointer to the
        // newer.
        if (lastMade == this)
            lastMade = nullptr;
    }
    QWidget* view() override { return &widget; }
    void setHtml(const QString& html, const QUrl& baseUrl) override
    {
        htmls << html;
        shown = baseUrl;
    }
    QUrl url() const override { return shown; }
    // Answers before it returns, with the text last given to finish(), whatever the script.
    void runJavaScript(const QString&, std::function<void(const QVariant&)> done) override { done(body); }
    bool navigate(const QUrl& url) { return mayNavigate(url); }
    void finish(const QUrl& url, const QString& text)
    {
        // Address and text are set before the signal, because a slot may call url() or
        // runJavaScript() while it is being emitted.
        shown = url;
        body = text;
        emit loadFinished();
    }
    void fail(int code) { emit loadFailed(code, QStringLiteral("load failed")); }

    QWidget widget;
    QStringList htmls;
    QUrl shown;
    QString body;
    static inline FakeWebPage* lastMade = nullptr;
};

// The test's own country list, the bundle's restored afterwards.
class CountryListFile {
public:
    explicit CountryListFile(const QStringList& entries)
    {
        QFile file(dir.filePath(QStringLiteral("countryCodeList.plist")));
        if (file.open(QIODevice::WriteOnly)) {
            // Entries are written into the XML unescaped, so they must not contain ampersands or
            // angle brackets.
            QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
            for (const QString& entry : entries)
                text += "<string>" + entry.toUtf8() + "</string>\n";
            file.write(text + "</array>\n</plist>\n");
        }
        calling::CountryList::setFilePath(file.fileName());
    }
    // Runs before the member dir is destroyed, so the path is already reset when the temporary
    // folder goes.
    ~CountryListFile() { calling::CountryList::setFilePath(QString()); }

private:
    QTemporaryDir dir;
};

inline bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside an event loop nothing else deletes what asked to be deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more after the deadline, so a condition met in the last pass still counts.
    return done();
}

// A parent screen whose table the country picker reloads.
class ReloadableScreen : public QWidget {
    Q_OBJECT
public:
    // Invokable so that a caller can reach it by name through the meta-object, without knowing
    // this type.
    Q_INVOKABLE void reloadData() { ++reloads; }
    int reloads = 0;
};

} // namespace operator_ui_test
