/*
 * Draws the log-in, sign-up and country screens into images, one for each entry of names().
 * render() presets user defaults, builds the widget for the name, drives it to the wanted state,
 * and then sizes, shows and grabs it in steps shared by all scenes. A ScopedDefaults object
 * remembers the settings it overwrites and writes them back when render() returns. Events are
 * pumped on the calling thread, so a QApplication must exist.
 */
#include "operator/ui/SignupScenes.h"

#include "core/Log.h"
#include "operator/ui/CountryCodeController.h"
#include "operator/ui/CreateAccountDelegate.h"
#include "operator/ui/LogInViewController.h"
#include "operator/ui/RegisterController.h"
#include "platform/UserDefaults.h"
#include "platform/WebPage.h"
#include "widgets/ScreenPicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace operator_ui {

namespace {

// Given to the web view as text and styled inline, so the picture needs no server.
const QString SceneHtml
    = QStringLiteral("<html><body style='font-family:sans-serif;margin:16px'><h2>Create your account</h2>"
                     "<form><p>E-mail<br><input style='width:90%' value='ann@example.com'></p>"
                     "<p>Password<br><input type='password' style='width:90%' value='secret'></p>"
                     "<p><input type='submit' value='Sign up'></p></form></body></html>");

// Has no condition to end it early, so it takes the full time on each call.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Keys set for a picture are put back afterwards.
class ScopedDefaults {
public:
    void set(const QString& key, const QVariant& value)
    {
        auto& defaults = platform::UserDefaults::standard();
        // Just the first value seen for a key is kept. Setting a key twice would otherwise save
        // the scene's own value and restore that one.
        if (!saved.contains(key))
            saved.insert(key, defaults.object(key));
        defaults.setObject(key, value);
    }
    ~ScopedDefaults()
    {
        auto& defaults = platform::UserDefaults::standard();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            defaults.setObject(it.key(), it.value());
    }

private:
    QVariantMap saved;
};

} // namespace

QStringList SignupScenes::names()
{
    return {QStringLiteral("login"),        QStringLiteral("signup-web"),  QStringLiteral("signup-consent"),
            QStringLiteral("signup-phone"), QStringLiteral("signup-code"), QStringLiteral("country-picker")};
}

QImage SignupScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    // Declared before the widget, so the widget is destroyed first and no screen is left when the
    // settings change back. The early return below restores them too.
    ScopedDefaults defaults;
    std::unique_ptr<QWidget> root;
    if (name == QLatin1String("login")) {
        defaults.set(QStringLiteral("LoginScreenLogInBtnVisible"), true);
        defaults.set(QStringLiteral("LoginScreenCreateBtnVisible"), true);
        // The doubled backslash stores a backslash and an n, not a line break.
        defaults.set(QStringLiteral("loginScreenText_iPhone"),
                     QStringLiteral("Welcome to $NAME$.\\nLog in with your SIP account or create a new one."));
        root = std::make_unique<LogInViewController>();
    } else if (name == QLatin1String("signup-web")) {
        if (!platform::WebPage::available()) {
            LOGE("The sign-up page's web view is not in this build");
            return {};
        }
        defaults.set(QStringLiteral("createAccountURL"), QString());
        auto view = std::make_unique<CreateAccountDelegate>(QRect(0, 0, 320, 435));
        view->show();
        // Without a page object the wait is skipped and the view is pictured as it stands.
        if (view->webPage()) {
            bool done = false;
            QObject::connect(view->webPage(), &platform::WebPage::loadFinished, view.get(), [&done] { done = true; });
            // The base address is in the reserved .invalid domain, which never resolves.
            view->webPage()->setHtml(SceneHtml, QUrl(QStringLiteral("https://signup.invalid/")));
            QElapsedTimer clock;
            clock.start();
            // A load that has not finished after 10 seconds is pictured as far as it got.
            while (!done && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // A finished load need not be painted yet, so the view gets half a second more.
            settle(500);
        }
        root = std::move(view);
    } else if (name == QLatin1String("country-picker")) {
        defaults.set(QStringLiteral("countryCode"), QStringLiteral("+48"));
        defaults.set(QStringLiteral("countryISOCode"), QStringLiteral("pl"));
        root = std::make_unique<CountryCodeController>();
    } else {
        // The consent, phone and code scenes share this branch. A name added to names() without a
        // branch of its own would also end up here.
        defaults.set(QStringLiteral("countryCode"), QStringLiteral("+48"));
        defaults.set(QStringLiteral("countryISOCode"), QStringLiteral("pl"));
        defaults.set(QStringLiteral("countryCodeDescription"), QStringLiteral("Poland (+48)"));
        auto screen = std::make_unique<RegisterController>();
        screen->setStyleSheet(QStringLiteral("RegisterController { background: rgb(77,78,83); }"));
        // Qt does not paint a style sheet background on a plain QWidget subclass without this
        // attribute.
        screen->setAttribute(Qt::WA_StyledBackground);
        // The steps build on each other: consent stops at the first panel, phone goes through
        // signIn() and gets a number, and code goes on from there to the activation panel.
        if (name != QLatin1String("signup-consent"))
            screen->signIn();
        if (name == QLatin1String("signup-code") || name == QLatin1String("signup-phone"))
            screen->telNum()->setText(QStringLiteral("601234567"));
        // Runs for the consent scene as well, with whatever the number field holds.
        screen->setRegisterEnabledCell(screen->telNum()->text());
        if (name == QLatin1String("signup-code")) {
            screen->goToActivation();
            screen->confirmationCode()->setText(QStringLiteral("12"));
        }
        root = std::move(screen);
    }
    // 435 matches the height the web view was created with.
    root->resize(320, name == QLatin1String("signup-web") ? 435 : 480);
    root->show();
    settle(100);
    return root->grab().toImage();
}

bool SignupScenes::save(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace operator_ui
