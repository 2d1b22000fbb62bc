#pragma once
// What the balance and the call rates services share: the accounts they answer for (-1 asks for
// the default account, the marker answers it), their sources by type, the listeners that wait
// for one answer, the request's time-out and the set-up of the default account's source at the
// first check.
#include "operator/OperatorAccounts.h"

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace accounts {
class MembersManagerDelegateProtocol;
}

namespace webapi {
class WebAPIProtocol;
}

namespace operator_services {

// The sources of one service by their type, 1 to Last; any other type has none.
template <class Source, int Last> class SourceTable {
public:
    static bool inRange(int type) { return type >= 1 && type <= Last; }
    // The type an account's setting names, 0 (none) when outside the table.
    static int typeIn(qint64 type) { return type >= 0 && type <= Last ? int(type) : 0; }
    std::shared_ptr<Source> at(int type) const { return inRange(type) ? sources[size_t(type)] : nullptr; }
    void put(int type, const std::shared_ptr<Source>& source)
    {
        if (inRange(type))
            sources[size_t(type)] = source;
    }

private:
    std::array<std::shared_ptr<Source>, size_t(Last) + 1> sources;
};

// What a check does once its listener waits: nothing (a request is out), send the request, or
// answer at once that the account has no source.
enum class WaitStep { Wait, Request, NoSource };

// Adds the listener to those waiting for one answer, once however often it asks; the first
// listener's check sends the request.
template <class Listener, class Source>
WaitStep joinWaiting(QList<std::weak_ptr<Listener>>& waiting, const std::shared_ptr<Listener>& listener,
                     const std::shared_ptr<Source>& source)
{
    const bool known
        = std::any_of(waiting.cbegin(), waiting.cend(), [&](const auto& weak) { return weak.lock() == listener; });
    if (!known)
        waiting.append(listener);
    if (waiting.size() != 1)
        return WaitStep::Wait;
    if (source)
        return WaitStep::Request;
    waiting.clear();
    return WaitStep::NoSource;
}

// The waiting listeners still alive, to be answered outside the lock.
template <class Listener> QList<std::shared_ptr<Listener>> stillListening(const QList<std::weak_ptr<Listener>>& waiting)
{
    QList<std::shared_ptr<Listener>> live;
    for (const auto& weak : waiting)
        if (auto listener = weak.lock())
            live.append(std::move(listener));
    return live;
}

// Calls expired with the owner after ms on the owner's thread, unless the owner is gone by then.
template <class Owner, class Expired> void armTimeout(const std::shared_ptr<Owner>& owner, int ms, Expired expired)
{
    const std::weak_ptr<Owner> weak = owner;
    auto arm = [weak, ms, expired] {
        const auto self = weak.lock();
        if (!self)
            return;
        QTimer::singleShot(ms, self.get(), [weak, expired] {
            if (const auto alive = weak.lock())
                expired(*alive);
        });
    };
    if (QThread::currentThread() == owner->thread())
        arm();
    else
        QMetaObject::invokeMethod(owner.get(), arm, Qt::QueuedConnection);
}

class AccountQueries {
public:
    // After the web client's own time-out, so that its failure normally comes first.
    static constexpr int kDefaultRequestTimeoutMs = 45000;

    // Without the boot: the accounts and the time-out.
    void setAccountAccess(AccountAccess access);
    void setRequestTimeoutMs(int ms);

protected:
    AccountQueries();
    ~AccountQueries();

    // The cache's lifetime in seconds from the user defaults' key; 0 or none is five minutes.
    static double cacheTTLFromDefaults(const QString& key);
    // The web client, and the accounts manager told of the delegate.
    void bindAtBoot(const std::shared_ptr<accounts::MembersManagerDelegateProtocol>& delegate);
    // Under the lock: the account a request is for, and the one an answer is for.
    qint64 requestUid(qint64 uid) const;
    qint64 answerUid(qint64 uid) const;
    AccountAccess accounts() const;
    int requestTimeoutMs() const;
    bool setupPending() const;
    // The default account whose source the first check sets up: none with several accounts,
    // none while the accounts are not loaded (tried again at the next check), none when mapped
    // already (asked under the lock).
    std::shared_ptr<accounts::Member> accountToSetUp(const std::function<bool(qint64 uid)>& mapped,
                                                     const QString& service);

    mutable QMutex lock;
    AccountAccess accountAccess;
    bool autosetupDone = false;
    double cacheTTL = 300;
    int timeoutMs = kDefaultRequestTimeoutMs;
    std::shared_ptr<webapi::WebAPIProtocol> webApi;
};

} // namespace operator_services
