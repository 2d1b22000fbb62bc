#pragma once
// What the user must hear of the program's own files: a damaged file set aside, a file that could
// not be saved (a full disk). Told as a desktop notification, and in the window when no
// notification service shows it.

namespace app {

class FileNotices {
public:
    // Listens to the platform's file stores; from the start, before the window is there.
    static void install();
    // The window can show notices now: those that waited for it come.
    static void windowReady();
};

} // namespace app
