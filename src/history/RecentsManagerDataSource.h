/*
 * Sets the contract between the call history and the code that shows or edits it. A user registers
 * a listener, queries the lists, and takes in new records or reloads when the listener is called.
 */
#pragma once
// The call history as other subsystems use it through "recentCalls.mgr", and its listeners.
#include "history/Recent2Call.h"

#include <memory>

namespace history {

class RecentsManagerListener {
public:
    virtual ~RecentsManagerListener() = default;
    // Nothing: reload everything.
    virtual void onNewRecents(const std::optional<QList<Recent2Call>>& calls) = 0;
    // Does nothing by default, so a listener needs to implement just onNewRecents.
    virtual void onRemoveRecents(const QList<Recent2Call>& calls) { (void)calls; }
};

// A maxCount of 0 or less is no limit, in every list.
class RecentsManagerDataSource {
public:
    virtual ~RecentsManagerDataSource() = default;
    virtual void addListener(const std::shared_ptr<RecentsManagerListener>& listener) = 0;
    virtual void removeListener(const std::shared_ptr<RecentsManagerListener>& listener) = 0;
    // Gives primary keys, newest first, with one limit over the states together.
    virtual QList<qint64> listOfRecentCallsWithStates(const QList<qint32>& states, int maxCount) = 0;
    // Here the limit holds for each state by itself.
    virtual QList<Recent2Call> listOfRecentCallsOfEachStates(const QList<qint32>& states, int maxCount) = 0;
    virtual QList<Recent2Call> listOfAllRecentCalls(int maxCount) = 0;
    virtual void removeRecentCalls(const QList<Recent2Call>& calls) = 0;
    // Takes the extras of the removed calls along.
    virtual void removeAllRecentsWithStates(const QList<qint32>& states) = 0;
    virtual void removeAllRecentsCalls() = 0;
    virtual qint64 count() = 0;
    virtual qint32 uncheckedCallsCount() = 0;
    // Moves the date after which missed calls count as unchecked.
    virtual void callsChecked() = 0;
    virtual QList<Recent2CallExtra> extrasForRecentCall(const Recent2Call& call, const QString& type) = 0;
    virtual QList<Recent2CallExtra> extrasForRecentCall(const Recent2Call& call) = 0;
    virtual void removeExtra(const Recent2CallExtra& extra) = 0;
    virtual void removeAllExtras() = 0;
    virtual void removeExtrasForCall(const Recent2Call& call) = 0;
};

} // namespace history
