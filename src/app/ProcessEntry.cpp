#include "app/ProcessEntry.h"

#include "accounts/Keys.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/DeclaredKeys.h"
#include "app/FileNotices.h"
#include "app/SingleInstance.h"
#include "app/StartErrorDialog.h"
#include "app/TerminationSignals.h"
#include "calling/ui/CallScreenScenes.h"
#include "contacts/ui/ContactsScreens.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/HeapRelease.h"
#include "core/KeyCheck.h"
#include "core/Log.h"
#include "core/StackTrace.h"
#include "core/StartPages.h"
#include "core/Value.h"
#include "history/ui/RecentsScenes.h"
#include "media/AppSounds.h"
#include "messaging/ui/MessagingScreens.h"
#include "operator/ui/ShopScenes.h"
#include "operator/ui/SignupScenes.h"
#include "platform/Bundle.h"
#include "platform/DesktopNotifier.h"
#include "platform/LaunchOptions.h"
#include "platform/Paths.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "presence/ui/PresenceScreens.h"
#include "shell/ShellScreenshot.h"
#include "voicemail/ui/VoicemailScenes.h"
#include "widgets/WindowFront.h"
#include "widgets/media/MediaScenes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace app {

namespace {

constexpr int kAllLevels = core::LogError | core::LogWarning | core::LogInfo | core::LogVerbose;

// A picture shows the default account's registration once its first answer came (bounded), not
// the moment its REGISTER went out.
void waitForFirstRegistrationAnswer(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
        if (core::isEmptyValue(account)
            || !core::isEmptyValue(core::accountValue(account, QStringLiteral("account_sip_status_code"))))
            return;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    LOGI("No registration answer for the default account within %d ms", timeoutMs);
}

void logUncaught(const QString& description)
{
    LOGE("Uncaught exception: %@", description);
    LOGE("Stack trace: %@", core::stackTrace());
    core::Log::flush();
}

QString describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
}

// Qt cannot unwind an exception through its event loop: one escaping an event handler or a
// thread ends the process here, logged, with a failure status.
[[noreturn]] void endOnUncaught(const QString& description)
{
    logUncaught(description);
    std::_Exit(kUncaughtExceptionStatus);
}

class SoftphoneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            endOnUncaught(describe(std::current_exception()));
        }
    }
};

void raiseWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            widgets::bringWindowToFront(window);
}

// The data folder is the first thing a start needs: without it the user is told why, before
// anything else starts.
bool prepareDataFolder()
{
    QString problem;
    if (platform::Paths::prepareDataRoot(&problem))
        return true;
    LOGE("Cannot use the data folder: %@", problem);
    core::Log::flush();
    const QString text = QStringLiteral("Cannot use the data folder: %1").arg(problem);
    platform::DesktopNotifier::showBeforeExit(platform::Bundle::displayName(), text);
    presentStartError(platform::Bundle::displayName(), text);
    return false;
}

// The exit status when this process is not the one to run: handed over to the running instance,
// or unable to tell.
std::optional<int> claimInstance(SingleInstance& instance, const platform::LaunchOptions& launchOptions, bool oneShot)
{
    QString problem;
    switch (instance.claim(launchOptions.remoteNotification(), !oneShot, &problem)) {
    case SingleInstance::Role::HandedOver:
        LOGI("Handed over to the instance already running on %@", platform::Paths::dataRoot());
        core::Log::flush();
        return 0;
    case SingleInstance::Role::Failed:
        LOGE("Cannot start: %@", problem);
        core::Log::flush();
        return 1;
    case SingleInstance::Role::Primary: break;
    }
    return std::nullopt;
}

// The screens that can be pictured, each family with its names; the shell's own are the rest.
struct SceneFamily {
    QStringList (*names)();
    bool (*save)(const QString& name, const QString& file);
};

const SceneFamily kSceneFamilies[] = {
    {calling_ui::CallScreenScenes::names, calling_ui::CallScreenScenes::save},
    {presence_ui::PresenceScreens::sceneNames, presence_ui::PresenceScreens::saveScene},
    {messaging::MessagingScreens::sceneNames, messaging::MessagingScreens::saveScene},
    {history_ui::RecentsScenes::names, history_ui::RecentsScenes::save},
    {voicemail_ui::VoicemailScenes::names, voicemail_ui::VoicemailScenes::save},
    {operator_ui::ShopScenes::names, operator_ui::ShopScenes::save},
    {operator_ui::SignupScenes::names, operator_ui::SignupScenes::save},
    {contacts_ui::ContactsScreens::names, contacts_ui::ContactsScreens::save},
    {widgets::MediaScenes::names, widgets::MediaScenes::save},
};

// What a user would see, as a picture: "softphone --screenshot NAME FILE".
int saveScreenshot(const CommandLine& line)
{
    if (line.screenshotName.isEmpty() || line.screenshotFile.isEmpty()) {
        LOGE("--screenshot needs a name and a file; names: %@", shell::ShellScreenshot::names().join(", "));
        return CommandLine::kUsageErrorStatus;
    }
    waitForFirstRegistrationAnswer(3000);
    for (const SceneFamily& family : kSceneFamilies)
        if (family.names().contains(line.screenshotName))
            return family.save(line.screenshotName, line.screenshotFile) ? 0 : 1;
    return shell::ShellScreenshot::render(line.screenshotName, line.screenshotFile) ? 0 : 1;
}

// What the booted process does: a picture, an end as asked, or the user's session.
int runBooted(const CommandLine& line, const TerminationSignals& termination,
              platform::PlatformApplication& platformApp, SoftphoneApplication& qapp)
{
    if (line.screenshot)
        return saveScreenshot(line);
    LOGI("Boot ended");
    if (line.exitAfterBoot) {
        // A name asked for that nothing registered fails only when asked: listed here, a start
        // shows them all at once.
        const QStringList unprovided = core::keysWithoutProvider();
        LOGV("Registry check: %@ names declared, %@ without provider", qint64(core::KeyBase::declarations().size()),
             qint64(unprovided.size()));
        for (const QString& missing : unprovided)
            LOGV("Registry check: %@", missing);
        LOGI("Exiting after boot as asked");
        return 0;
    }
    if (termination.received())
        return 0;
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&platformApp] { platformApp.terminate(); });
    return QApplication::exec();
}

int launch(SoftphoneApplication& qapp, const CommandLine& line)
{
    if (!prepareDataFolder())
        return 1;
    if (platform::UserDefaults::standard().boolValue(QStringLiteral("log.verbose")))
        core::ConsoleLogSink::setLevels(kAllLevels);
    // Damaged and unsaved files are told from the start (the window shows them once it is there).
    FileNotices::install();
    LOGI("%@ %@ (%@) starting, data in %@", platform::Bundle::displayName(), platform::Bundle::shortVersion(),
         platform::Bundle::buildVersion(), platform::Paths::dataRoot());

    const auto launchOptions = platform::LaunchOptions::fromArguments(QApplication::arguments());
    if (!launchOptions.error().isEmpty())
        LOGE("Launch options not usable, starting without them: %@", launchOptions.error());

    // A run that ends by itself must not raise the user's window instead of doing its job.
    const bool oneShot = line.exitAfterBoot || line.screenshot;
    SingleInstance instance(platform::Paths::dataRoot());
    if (const auto status = claimInstance(instance, launchOptions, oneShot))
        return *status;
    auto& platformApp = platform::PlatformApplication::instance();
    instance.setHandlers(raiseWindows,
                         [&platformApp](const QVariantMap& push) { platformApp.deliverRemoteNotification(push); });
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &qapp, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    auto application = std::make_unique<Application>();
    platformApp.setDelegate(application.get());
    // A desktop never suspends a program: minimised or hidden, its window is still the running
    // phone in front, registered and in its calls. The background strategies are for a platform
    // that sends the application to the background, which this one does not.
    application->didFinishLaunching(launchOptions.toMap());
    platformApp.becomeActive();

    waitForBoot(*application);
    FileNotices::windowReady();
    // The boot is over: the code and tables only the start used go back too.
    LOGI("Start pages: %@ kB given back", QString::number(core::releaseStartPages() / 1024));
    // What the boot, a screen or a call freed goes back to the system within seconds of it.
    core::HeapRelease heapRelease;
    heapRelease.check();
    heapRelease.start(std::chrono::milliseconds(250), std::chrono::seconds(1));

    const int status = runBooted(line, termination, platformApp, qapp);
    platformApp.terminate();
    application.reset();
    // A ringtone of a call that rang when the user quit plays on a media thread of its own, which
    // logs through statics that go away once this returns.
    media::AppSounds::stopAllSounds();
    core::Log::flush();
    return status;
}

} // namespace

void waitForBoot(Application& application)
{
    // Background modules and queued END work may post to this thread: keep serving it.
    while (!application.waitForBootBackground(10))
        QApplication::processEvents();
    QApplication::processEvents();
}

// A picture rather than the drawing: an SVG icon brings the SVG icon engine in for the whole run,
// for an icon the window manager shows at one size. Read as the picture it is: an icon or a
// reader left to find the format itself first loads every picture format plugin to ask it.
QIcon windowIcon()
{
    QImageReader reader(QStringLiteral(":/icons/softphone.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage picture = reader.read();
    if (picture.isNull())
        LOGE("The window's icon is not read: %@", reader.errorString());
    return QIcon(QPixmap::fromImage(picture));
}

int runGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        logUncaught(describe(std::current_exception()));
        return kUncaughtExceptionStatus;
    }
}

int runSoftphone(int argc, char** argv)
{
    std::set_terminate([] { endOnUncaught(describe(std::current_exception())); });
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which the stores report and
    // survive, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments);
    const QByteArray program = QFileInfo(arguments.value(0)).fileName().toLocal8Bit();
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(CommandLine::usage(QString::fromLocal8Bit(program)).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("%s\n", CommandLine::versionText().toLocal8Bit().constData());
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program.constData(),
                     line.error.toLocal8Bit().constData(), program.constData());
        return CommandLine::kUsageErrorStatus;
    case CommandLine::Action::Run: break;
    }
    if (!line.settingsFile.isEmpty())
        platform::Bundle::setSettingsFile(QFileInfo(line.settingsFile).absoluteFilePath());
    core::ConsoleLogSink::setLevels(line.verbose ? kAllLevels : core::LogError | core::LogWarning);
    // No screen draws with OpenGL, yet the X platform would load the GL libraries (tens of MB of
    // a software renderer on a machine without a GPU) at start: leave them out unless the user
    // asked for a GL integration, and let the sign-up page's view paint in software.
    const bool withoutOpenGL = qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION");
    if (withoutOpenGL) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
#if defined(SOFTPHONE_SIGNUP_WEBENGINE)
    // The sign-up page's web engine, loaded later, wants the shared context made before the
    // application object (without OpenGL it is an empty one, which it asks all the same). It cannot
    // start its sandbox for root (a test machine, a container): there it runs without it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif

    SoftphoneApplication qapp(argc, argv);
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    QApplication::setApplicationName(platform::Bundle::displayName());
    QApplication::setApplicationVersion(platform::Bundle::shortVersion());
    // The desktop finds our entry and icon by the bundle identifier (see the install rules).
    QGuiApplication::setDesktopFileName(platform::Bundle::identifier());
    QApplication::setWindowIcon(windowIcon());
    return runGuarded([&qapp, &line] { return launch(qapp, line); });
}

} // namespace app
