#pragma once
// The question put to the user when someone without a decision asks to see the user's presence:
// one at a time, each watcher once while it waits, and the answer stored through the manager,
// which also answers the watcher's waiting subscription. Whoever shows windows installs the
// presenter; without one the request stays waiting, as it does when the user closes the question.
#include "presence/PresenceListener.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace accounts {
class MemberProtocol;
}

namespace presence {

class PresenceManager;

struct WatcherQuestion {
    QString watcher; // the bare address, shown as plain text
    int accountUid = -1;
    // true: allowed, false: blocked; not called when the question is closed without a choice.
    std::function<void(bool allow)> answer;
    std::function<void()> closed;
};

class PresenceSubscribeAlert : public PresenceListener, public std::enable_shared_from_this<PresenceSubscribeAlert> {
public:
    // Shows the question on the main thread; false when it cannot be shown now.
    using Presenter = std::function<bool(const WatcherQuestion&)>;
    static void setPresenter(Presenter presenter);

    using AccountLookup = std::function<std::shared_ptr<accounts::MemberProtocol>(int uid)>;
    PresenceSubscribeAlert(std::weak_ptr<PresenceManager> manager, AccountLookup accounts);

    void onPresenceSubscriptionRequest(const QString& watcher, int accountUid) override;
    // A decision made elsewhere (the watchers screen) takes the watcher's waiting question away.
    void onPresenceSubscriptionChange(const QString& watcher, bool willTrackUs, int accountUid) override;

    // The questions not yet answered, the one showing first.
    QStringList waiting() const;

private:
    struct Waiting {
        QString watcher;
        int uid;
        bool operator==(const Waiting&) const = default;
    };
    void showNext();
    void answered(const Waiting& question, std::optional<bool> allow);
    bool decided(const Waiting& question) const;

    std::weak_ptr<PresenceManager> manager;
    AccountLookup accounts;
    QList<Waiting> queue; // main thread only
    bool showing = false;
};

} // namespace presence
