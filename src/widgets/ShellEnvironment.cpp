/*
 * Keeps the widgets' device values and hooks in one state for the whole process, which the static
 * setters change and the getters read. A hook that was not set has a fallback: the system's
 * languages, the desktop's URL handler, or an invalid QVariant for a setting.
 */
#include "widgets/ShellEnvironment.h"

#include <QDesktopServices>
#include <QLocale>
#include <optional>

namespace widgets {

namespace {
struct State {
    bool tablet = false;
    QRect window{0, 0, 320, 480};
    int statusBar = 0;
    int systemMajor = 7;
    // Unset means that the system is asked. A list that was set but is empty still counts as set,
    // and firstLanguageIsRussian() then answers false.
    std::optional<QStringList> languages;
    std::function<QVariant(const QString&)> settingReader;
    std::function<bool(const QUrl&)> urlOpener;
    bool animations = true;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

bool Environment::isTablet() { return state().tablet; }
void Environment::setTablet(bool tablet) { state().tablet = tablet; }
// Only the size survives: a window set as (10, 20, 768, 1024) is reported as (0, 0, 768, 1024).
QRect Environment::keyWindowBounds() { return QRect(QPoint(0, 0), state().window.size()); }
void Environment::setKeyWindowBounds(const QRect& bounds) { state().window = bounds; }
int Environment::screenWidth() { return state().window.width(); }
int Environment::statusBarHeight() { return state().statusBar; }
void Environment::setStatusBarHeight(int height) { state().statusBar = height; }
int Environment::systemMajorVersion() { return state().systemMajor; }
void Environment::setSystemMajorVersion(int version) { state().systemMajor = version; }

QStringList Environment::preferredLanguages()
{
    if (state().languages)
        return *state().languages;
    return QLocale::system().uiLanguages();
}

void Environment::setPreferredLanguages(const QStringList& languages) { state().languages = languages; }

bool Environment::firstLanguageIsRussian()
{
    const QStringList languages = preferredLanguages();
    // first() requires a list that is not empty, so the emptiness test has to come before it.
    return !languages.isEmpty() && languages.first() == QLatin1String("ru");
}

QVariant Environment::settingValue(const QString& keyPath)
{
    return state().settingReader ? state().settingReader(keyPath) : QVariant();
}

void Environment::setSettingReader(std::function<QVariant(const QString&)> reader)
{
    state().settingReader = std::move(reader);
}

bool Environment::openUrl(const QUrl& url)
{
    if (state().urlOpener)
        return state().urlOpener(url);
    return QDesktopServices::openUrl(url);
}

void Environment::setUrlOpener(std::function<bool(const QUrl&)> opener) { state().urlOpener = std::move(opener); }
int Environment::animationDuration() { return state().animations ? 400 : 0; }
void Environment::setAnimationsEnabled(bool enabled) { state().animations = enabled; }
// Assigning a fresh State also drops the installed reader and opener, along with whatever they
// captured.
void Environment::reset() { state() = State(); }

} // namespace widgets
