#pragma once
// Who hears presence changes and watcher questions from the presence service ("presence.mgr").
#include <QString>

namespace presence {

class PresenceListener {
public:
    virtual ~PresenceListener() = default;
    // On the main thread.
    virtual void onPresenceChange(const QString& address, int status, const QString& note, int accountUid)
    {
        (void)address;
        (void)status;
        (void)note;
        (void)accountUid;
    }
    // On the main thread, after the account's own presence may read otherwise: its handler
    // started, or learnt that the account registered or went offline.
    virtual void onAccountPresenceStateChange(int accountUid) { (void)accountUid; }
    // On the main thread: a watcher without a stored decision asks to see us.
    virtual void onPresenceSubscriptionRequest(const QString& watcher, int accountUid)
    {
        (void)watcher;
        (void)accountUid;
    }
    // On the thread of the decision.
    virtual void onPresenceSubscriptionChange(const QString& watcher, bool willTrackUs, int accountUid)
    {
        (void)watcher;
        (void)willTrackUs;
        (void)accountUid;
    }
};

} // namespace presence
