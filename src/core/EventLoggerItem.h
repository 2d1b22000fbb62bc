#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>

namespace core {

// One event of a trail.
struct EventLoggerItem {
    double timestamp = 0; // seconds since 1970
    QString name;
    std::optional<QVariantMap> data;

    // Stamped now.
    static EventLoggerItem event(const QString& name, const std::optional<QVariantMap>& data = std::nullopt);
};

} // namespace core
