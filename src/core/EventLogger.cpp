/*
 * Collects events in order of arrival and renders them as text lines or as a DOT graph with the
 * milliseconds between neighbours. One mutex guards the events, the bound and the clock. The dumps
 * first take a copy through pool() and render it without the lock, so a long rendering does not
 * hold up threads that add events.
 */
#include "core/EventLogger.h"

#include "core/Format.h"
#include "core/Log.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace core {

namespace {

// "\\n": the two characters backslash and n, the line break inside DOT labels.
const QString escapedBreak = QStringLiteral("\\n");

// A double quote would end the label in the DOT output, so it becomes a single quote.
QString quoteSafe(const QVariant& value) { return describe(value).replace(QLatin1Char('"'), QLatin1Char('\'')); }

// Each entry ends in the two-character break, and nested maps are rendered by recursion. With a=1
// and b=[2,3] the result is "a=1\nb=[2,\n3,\n]\n", each \n being a backslash and an n. Entries
// come in key order, as QVariantMap sorts them.
QString renderDetails(const QVariantMap& details)
{
    QString out;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            out += format("%@=[", it.key());
            for (const QVariant& element : value.toList())
                out += quoteSafe(element) + QLatin1Char(',') + escapedBreak;
            out += QLatin1Char(']') + escapedBreak;
        } else if (value.typeId() == QMetaType::QVariantMap) {
            out += format("%@={%@}", it.key(), renderDetails(value.toMap())) + escapedBreak;
        } else {
            out += format("%@=%@", it.key(), quoteSafe(value)) + escapedBreak;
        }
    }
    return out;
}

qint64 millisBetween(const EventLoggerItem& earlier, const EventLoggerItem& later)
{
    // Seconds held as doubles are slightly off: 1.001 - 1.0 times 1000 is just under 1 and would
    // be floored to 0. The added thousandth of a millisecond corrects that and is still larger
    // than the rounding error of present-day timestamps, about 0.00024 ms. The result is negative
    // if the clock was set back between the events.
    return qint64(std::floor((later.timestamp - earlier.timestamp) * 1000.0 + 1e-3));
}

} // namespace

EventLoggerItem EventLoggerItem::event(const QString& name, const std::optional<QVariantMap>& data)
{
    return EventLoggerItem{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, name, data};
}

EventLogger::EventLogger(QObject* parent)
    : QObject(parent)
{
}

void EventLogger::addEvent(const QString& name) { addEvent(name, std::nullopt); }

void EventLogger::addEvent(const QString& name, const std::optional<QVariantMap>& data)
{
    std::lock_guard lock(mutex);
    // A replaced clock is called with the mutex held, so it must not call back into this logger.
    EventLoggerItem item
        = now ? EventLoggerItem{double(now()) / 1000.0, name, data} : EventLoggerItem::event(name, data);
    events.append(std::move(item));
    // The oldest event makes room for the new one: with a bound of 3 and 3 events held, the fourth
    // is appended and the first removed.
    if (bound >= 1 && events.size() > bound)
        events.removeFirst();
}

void EventLogger::clear()
{
    std::lock_guard lock(mutex);
    events.clear();
}

qint64 EventLogger::poolSize() const
{
    std::lock_guard lock(mutex);
    return bound;
}

void EventLogger::setPoolSize(qint64 size)
{
    std::lock_guard lock(mutex);
    bound = size;
}

QList<EventLoggerItem> EventLogger::pool() const
{
    std::lock_guard lock(mutex);
    return events;
}

void EventLogger::setClock(std::function<qint64()> clock)
{
    std::lock_guard lock(mutex);
    now = std::move(clock);
}

QString EventLogger::dumpAsPlainText() const
{
    const QList<EventLoggerItem> snapshot = pool();
    QString out;
    const QLocale locale;
    for (int k = 0; k < snapshot.size(); ++k) {
        const EventLoggerItem& item = snapshot.at(k);
        const QTime time = QDateTime::fromMSecsSinceEpoch(qint64(item.timestamp * 1000.0)).time();
        // The first event has no predecessor and shows 0 ms.
        const qint64 sincePrevious = k == 0 ? 0 : millisBetween(snapshot.at(k - 1), item);
        out += format("%@: (%d ms) %@ %@", locale.toString(time, QLocale::LongFormat), sincePrevious, item.name,
                      item.data ? renderDetails(*item.data) : QString());
        out += QLatin1Char('\n');
    }
    return out;
}

// Nodes are named by position, a0, a1 and so on, so events with the same name stay separate.
// Events A and B, 5 ms apart and without data, give two boxes and then a0->a1 [label="5 ms"].
QString EventLogger::dumpAsDOT() const
{
    const QList<EventLoggerItem> snapshot = pool();
    if (snapshot.isEmpty())
        return {};
    QString out = QStringLiteral("digraph {");
    for (int k = 0; k < snapshot.size(); ++k) {
        const EventLoggerItem& item = snapshot.at(k);
        if (item.data)
            out += format("a%d [shape=box label=\"%@", k, item.name) + escapedBreak
                + format("%@\"];", renderDetails(*item.data));
        else
            out += format("a%d [label=\"%@\" shape=box];", k, item.name);
    }
    out += QLatin1Char('\n');
    // Comparing k + 1 gives one edge fewer than there are events, and none for a single event.
    for (int k = 0; k + 1 < snapshot.size(); ++k)
        out += format("a%d->a%d [label=\"%d ms\"];", k, k + 1, millisBetween(snapshot.at(k), snapshot.at(k + 1)));
    out += QLatin1Char('}');
    return out;
}

// The dump is passed as an argument, not as the template, so a percent sign in an event is not
// taken for a conversion.
void EventLogger::dumpAsPlainTextToConsole() const { LOGI("%@", dumpAsPlainText()); }

void EventLogger::dumpAsDOTToConsole() const { LOGI("%@", dumpAsDOT()); }

} // namespace core
