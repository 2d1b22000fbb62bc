#pragma once
// An account's registration state as the screens hear it: the accounts manager
// ("accounts.mgr.instance") follows the engine, stores each state on its account and then tells
// every listener, on the thread the listener's receiver lives on. A screen listens instead of
// reading the account again and again.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace core {

enum class RegistrationState {
    Registering,
    Registered,
    NotRegistered,
};

struct AccountStateEvent {
    int uid = -1;
    RegistrationState state = RegistrationState::NotRegistered;
    // The status of the registrar's last answer; 0 before any answer.
    int code = 0;
    // The registrar's own words for it, as written.
    QString reason;

    // What the account's status line shows: "registered", "registering..." or "not registered",
    // translated.
    QString statusText() const;
};

class AccountStateListener {
public:
    virtual ~AccountStateListener() = default;
    // On the thread of the receiver it was added with, after the account's values were stored.
    virtual void accountStateChanged(const AccountStateEvent& event) = 0;
};

class AccountStateEvents {
public:
    virtual ~AccountStateEvents() = default;
    // From any thread. The listener is kept until removed; nothing reaches it once `receiver` is
    // gone. Each event is queued to the receiver's thread, also when told on that thread, so a
    // listener hears the states in the order they came.
    virtual void addAccountStateListener(const std::shared_ptr<AccountStateListener>& listener, QObject* receiver) = 0;
    virtual void removeAccountStateListener(const AccountStateListener* listener) = 0;
};

// The registry's accounts manager as a source of account states; null before it is registered.
std::shared_ptr<AccountStateEvents> accountStateEvents();

// Listens to the account states for `receiver` with `onEvent`, as long as `receiver` lives: the
// listener goes with the receiver. False when there is no source to listen to yet.
bool listenToAccountStates(QObject* receiver, std::function<void(const AccountStateEvent&)> onEvent);

// As listenToAccountStates, but a screen made before the source exists need not ask again: its
// listener waits and is added to the source once the source is announced, hearing every event
// told from then on.
void followAccountStates(QObject* receiver, std::function<void(const AccountStateEvent&)> onEvent);

// Told by a source once the registry answers it: the listeners waiting for one are added to it.
// From any thread.
void announceAccountStateSource(const std::shared_ptr<AccountStateEvents>& source);

// How many listeners wait for a source (their receivers still alive).
size_t accountStateFollowersWaiting();

} // namespace core
