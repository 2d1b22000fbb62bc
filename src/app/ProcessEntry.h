#pragma once
#include <functional>

namespace app {

// The process entry: the platform application (a QApplication) with `Application` as its
// delegate, launched with the command line's launch options ("--push FILE.json"), then the event
// loop. "--exit-after-boot" terminates and leaves with status 0 once the boot has ended.
int runSoftphone(int argc, char** argv);

class Application;

// Serves the main thread until the boot's background list has ended. A failure of that list is
// thrown from here, so that it ends the start as one of the caller list does: every start waits
// here before it reports the boot ended.
void waitForBoot(Application& application);

// Runs `body`; an exception escaping it is logged ("Uncaught exception: %@", "Stack trace: %@")
// and gives a non-zero status.
int runGuarded(const std::function<int()>& body);

inline constexpr int kUncaughtExceptionStatus = 70;

} // namespace app
