#pragma once
// The application's boot table: which module is built in which start mode, with which priority,
// on which list and in which phase, and what it is bound to.
#include <QMap>
#include <QStringList>
#include <optional>

namespace core {
class BootLoader;
}

namespace app {

class Application;

class BootTable {
public:
    static std::optional<QStringList> fullStartOnly() { return QStringList{"normal", "finalizeInit"}; }
    static std::optional<QStringList> bothStarts() { return QStringList{"normal", "push-call"}; }
    static std::optional<QStringList> pushCallOnly() { return QStringList{"push-call"}; }
    static std::optional<QStringList> everyMode() { return std::nullopt; }

    // Adds the rows in table order; answers the loader id of each row number.
    static QMap<int, qint64> fill(core::BootLoader& loader, Application& app);
};

} // namespace app
