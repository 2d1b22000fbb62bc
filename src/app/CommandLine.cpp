/*
 * Turns the argument list into a CommandLine value and supplies the usage and version texts.
 * parse() walks the arguments once from left to right; help, version or the first error ends the
 * walk, and whatever follows is not looked at. Qt's options are recognised from a table and
 * stepped over without being stored. Nothing is printed and nothing exits here: the caller acts on
 * the returned action.
 */
#include "app/CommandLine.h"

#include "platform/Bundle.h"

#include <QHash>

namespace app {

namespace {
// Qt's options and how many values each takes (one dash or two, as Qt accepts both).
const QHash<QString, int>& qtOptions()
{
    // Keys are written without dashes, as parse() strips them before the lookup. The number is how
    // many following arguments to step over: for "-platform offscreen" it is 1, so "offscreen" is
    // not taken for a stray argument. A Qt option without an entry here is refused as unknown.
    static const QHash<QString, int> options{
        {QStringLiteral("platform"), 1},      {QStringLiteral("platformpluginpath"), 1},
        {QStringLiteral("platformtheme"), 1}, {QStringLiteral("plugin"), 1},
        {QStringLiteral("style"), 1},         {QStringLiteral("stylesheet"), 1},
        {QStringLiteral("session"), 1},       {QStringLiteral("display"), 1},
        {QStringLiteral("geometry"), 1},      {QStringLiteral("qwindowgeometry"), 1},
        {QStringLiteral("qwindowtitle"), 1},  {QStringLiteral("qwindowicon"), 1},
        {QStringLiteral("title"), 1},         {QStringLiteral("name"), 1},
        {QStringLiteral("reverse"), 0},       {QStringLiteral("widgetcount"), 0},
        {QStringLiteral("nograb"), 0},        {QStringLiteral("dograb"), 0},
        {QStringLiteral("sync"), 0},
    };
    return options;
}

// A file named after an option, not the next option itself.
bool hasValue(const QString& value) { return !value.isEmpty() && !value.startsWith(QLatin1Char('-')); }

// Starts from a fresh CommandLine, so options read before the error are not in the result.
CommandLine failed(const QString& error)
{
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = error;
    return line;
}
} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    // Argument 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Gives the n-th argument after the current one, or an empty string past the end: with 3
        // arguments and i = 2, value(1) would be index 3 and comes back empty. It reads i by
        // reference, so it must be called before i is moved on.
        const auto value = [&](int n) { return i + n < arguments.size() ? arguments.at(i + n) : QString(); };
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            // Order matters: "--verbose --help" answers Help with verbose set, while an unknown
            // option before "--help" answers Error.
            line.action = Action::Help;
            return line;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            line.action = Action::Version;
            return line;
        }
        if (argument == QLatin1String("--verbose")) {
            line.verbose = true;
        } else if (argument == QLatin1String("--exit-after-boot")) {
            line.exitAfterBoot = true;
        } else if (argument == QLatin1String("--push")) {
            // A value starting with a dash counts as missing, so "--push --verbose" is an error
            // and not a file called "--verbose". A file really named that way can be given as
            // "./--verbose".
            if (!hasValue(value(1)))
                return failed(QStringLiteral("--push needs a JSON file"));
            line.pushFile = value(1);
            // Steps over the file name; the next round would otherwise refuse it as an unexpected
            // argument.
            ++i;
        } else if (argument == QLatin1String("--settings")) {
            if (!hasValue(value(1)))
                return failed(QStringLiteral("--settings needs a settings file"));
            line.settingsFile = value(1);
            ++i;
        } else if (argument == QLatin1String("--screenshot")) {
            // Checked after the boot, where the names of the screens are known.
            line.screenshot = true;
            // Missing values are left empty instead of failing: "--screenshot Main" at the end
            // gives the name "Main" and no file. i then passes the end of the list, which simply
            // ends the loop.
            line.screenshotName = value(1);
            line.screenshotFile = value(2);
            i += 2;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // One or two dashes are removed, so "-style" and "--style" find the same entry. A lone
            // "-" does not get here and is refused as an unexpected argument.
            const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
            const auto qt = qtOptions().constFind(name);
            if (qt == qtOptions().cend())
                return failed(QStringLiteral("unknown option %1").arg(argument));
            // Whether the value is really there is not checked: with "-platform" as the last
            // argument, i passes the end and the walk finishes without an error.
            i += *qt;
        } else {
            // The application opens no URLs or files given on the command line.
            return failed(QStringLiteral("unexpected argument %1").arg(argument));
        }
    }
    return line;
}

QString CommandLine::usage(const QString& program)
{
    return QStringLiteral("Usage: %1 [options]\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help              show these options and exit\n"
                          "  -v, --version           show the name, version and build and exit\n"
                          "  --verbose               show every log line on the console, not only\n"
                          "                          warnings and errors\n"
                          "  --push FILE.json        start as if a push with this payload had come\n"
                          "                          (handed to the running instance if there is one)\n"
                          "  --settings FILE         start with this settings file instead of the\n"
                          "                          build's\n"
                          "  --exit-after-boot       end once the start has finished\n"
                          "  --screenshot NAME FILE  render the named screen to a PNG file and exit\n"
                          "\n"
                          "Environment:\n"
                          "  SOFTPHONE_HOME          data folder (one running instance per folder)\n"
                          "  SOFTPHONE_SETTINGS      settings file, as --settings (the option wins)\n")
        .arg(program);
}

QString CommandLine::versionText()
{
    // The arg() overload with three strings fills the markers in one pass, so a "%2" inside the
    // display name would not be replaced in turn.
    return QStringLiteral("%1 %2 (build %3)")
        .arg(platform::Bundle::displayName(), platform::Bundle::shortVersion(), platform::Bundle::buildVersion());
}

} // namespace app
