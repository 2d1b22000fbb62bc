#pragma once
#include <QString>

namespace platform {

// The application's data root, under which the phone's Library and Documents folders live.
// SOFTPHONE_HOME moves it, so tests and several instances stay apart.
class Paths {
public:
    static QString dataRoot();
    static QString library(); // <root>/Library
    static QString caches(); // <root>/Library/Caches
    static QString preferences(); // <root>/Library/Preferences
    static QString documents(); // <root>/Documents

    // Makes the root and its folders and checks that a file can be written there; false with the
    // system's reason (e.g. "Permission denied") in `error` when not, so a start can stop before it
    // runs without saving anything.
    static bool prepareDataRoot(QString* error);
};

} // namespace platform
