#pragma once
// The pages of the subsystems' screens by screen name ("DialpadViewController", ...): a
// subsystem registers its screens while it boots, and the navigation shell makes them without
// knowing their folders. Any thread may register; screens are made on the main thread.
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace widgets {

class ScreenRegistry {
public:
    using Factory = std::function<QWidget*()>;

    ScreenRegistry() = delete;
    // A second registration under a name replaces the first.
    static void registerScreen(const QString& name, Factory factory);
    static void unregisterScreen(const QString& name);
    static bool has(const QString& name);
    // A new screen, or null when no subsystem registered the name (or its factory made none).
    static QWidget* make(const QString& name);
    // After each registration, changed runs on the context's thread, until the context goes.
    static void onRegistered(QObject* context, std::function<void()> changed);
};

} // namespace widgets
