#pragma once
// The application's boot table: which module is built in which start mode, with which priority,
// on which list and in which phase, and what it is bound to.
#include "core/Value.h"

#include <QMap>
#include <QStringList>
#include <functional>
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

    // Row 25, the call-screen bridge (both starts, 1200, bound with setSipUiConnector): `make`
    // builds it. Its construction needs the SIP engine object (row 26, INIT) and
    // "avatarMgr.instance", which the avatars module (row 19) registers only in its SETUP step, so
    // it is a BIND step of the caller list: neither a class entry, built in INIT, nor an entry of
    // the background list, which nothing orders against the caller list, would find both.
    static qint64 addCallScreenBridge(core::BootLoader& loader, Application& app,
                                      std::function<core::ObjectRef()> make);
};

} // namespace app
