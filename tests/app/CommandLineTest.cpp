/*
 * Tests how a settings file is chosen on the command line and how that choice ranks against the
 * SOFTPHONE_SETTINGS variable. CommandLine::parse and usage are judged by what they return. The
 * last test works on state of the whole process, the environment and the file remembered by
 * platform::Bundle, so it puts both back at its end.
 */
#include "app/CommandLine.h"

#include "platform/Bundle.h"

#include <QtGlobal>
#include <gtest/gtest.h>

using app::CommandLine;

namespace {

struct ParseCase {
    const char* name;
    QStringList arguments; // after the program's name
    CommandLine::Action action;
    const char* settingsFile;
    const char* error;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, ReadsTheSettingsFileOption)
{
    const auto& c = GetParam();
    // parse expects the whole argument list, so the program's name goes in front.
    const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("softphone")} + c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.settingsFile, QString::fromUtf8(c.settingsFile));
    EXPECT_EQ(line.error, QString::fromUtf8(c.error));
}

// An option after --settings is not taken for a file name: it gives the same error as nothing
// following at all. Options that come before or after a complete pair do not disturb it.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineParse,
    ::testing::Values(
        ParseCase{"none", {}, CommandLine::Action::Run, "", ""},
        ParseCase{"file", {"--settings", "/tmp/operator.xml"}, CommandLine::Action::Run, "/tmp/operator.xml", ""},
        ParseCase{"withOtherOptions",
                  {"--verbose", "--settings", "operator.xml", "--exit-after-boot"},
                  CommandLine::Action::Run,
                  "operator.xml",
                  ""},
        ParseCase{"missingFile", {"--settings"}, CommandLine::Action::Error, "", "--settings needs a settings file"},
        ParseCase{"followedByAnOption",
                  {"--settings", "--verbose"},
                  CommandLine::Action::Error,
                  "",
                  "--settings needs a settings file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineUsage, NamesTheSettingsOptionAndItsVariable)
{
    const QString usage = CommandLine::usage(QStringLiteral("softphone"));
    EXPECT_TRUE(usage.contains(QStringLiteral("--settings FILE"))) << usage.toStdString();
    EXPECT_TRUE(usage.contains(QStringLiteral("SOFTPHONE_SETTINGS"))) << usage.toStdString();
}

// The option wins over the variable, which still works on its own.
TEST(BundleSettingsFile, TheChosenFileWinsOverTheVariable)
{
    // A null array means the variable was not set, an empty one that it was set to nothing. The
    // end of the test needs this difference to restore the right state.
    const QByteArray saved = qgetenv("SOFTPHONE_SETTINGS");
    qputenv("SOFTPHONE_SETTINGS", "/tmp/from-variable.xml");
    EXPECT_EQ(platform::Bundle::settingsFile(), QStringLiteral("/tmp/from-variable.xml"));
    platform::Bundle::setSettingsFile(QStringLiteral("/tmp/from-option.xml"));
    EXPECT_EQ(platform::Bundle::settingsFile(), QStringLiteral("/tmp/from-option.xml"));
    // An empty name withdraws the choice, and the variable counts again.
    platform::Bundle::setSettingsFile({});
    EXPECT_EQ(platform::Bundle::settingsFile(), QStringLiteral("/tmp/from-variable.xml"));
    if (saved.isNull())
        qunsetenv("SOFTPHONE_SETTINGS");
    else
        qputenv("SOFTPHONE_SETTINGS", saved);
}

} // namespace
