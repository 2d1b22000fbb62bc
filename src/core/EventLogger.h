#pragma once
// An in-memory trail of named, time-stamped events, rendered as text lines or as a DOT graph.
// Events may be added on one thread while another renders it.
#include "core/EventLoggerItem.h"

#include <QList>
#include <QObject>

#include <functional>
#include <mutex>

namespace core {

class EventLogger : public QObject {
    Q_OBJECT
public:
    explicit EventLogger(QObject* parent = nullptr);

    void addEvent(const QString& name);
    void addEvent(const QString& name, const std::optional<QVariantMap>& data);
    void clear();

    // 0 or less: no bound. A lowered bound takes effect one event per addition.
    qint64 poolSize() const;
    void setPoolSize(qint64 size);

    QList<EventLoggerItem> pool() const;

    QString dumpAsPlainText() const;
    QString dumpAsDOT() const;
    void dumpAsPlainTextToConsole() const;
    void dumpAsDOTToConsole() const;

    // The clock of new events, in milliseconds since 1970; tests replace it.
    void setClock(std::function<qint64()> clock);

private:
    mutable std::mutex mutex;
    QList<EventLoggerItem> events;
    qint64 bound = 0;
    std::function<qint64()> now;
};

} // namespace core
