#pragma once
#include <QString>
#include <QStringList>

namespace app {

// The program's options, read before anything starts, so that "--help" and a mistyped option
// answer at once, with or without a display. Qt's own options ("-platform NAME", "-style NAME",
// …) are left to Qt.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };

    static CommandLine parse(const QStringList& arguments);
    static QString usage(const QString& program);
    // "Name 1.0 (build 1)"
    static QString versionText();

    Action action = Action::Run;
    QString error;
    bool verbose = false;
    bool exitAfterBoot = false;
    QString pushFile;
    // Another settings file in place of the build's (an operator's file, or a test's).
    QString settingsFile;
    QString screenshotName;
    QString screenshotFile;
    bool screenshot = false;

    static constexpr int kUsageErrorStatus = 2;
};

} // namespace app
