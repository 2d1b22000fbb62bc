#pragma once
// The balance service's parts as its callers and sources see them.
#include <QString>
#include <QtGlobal>
#include <limits>
#include <memory>
#include <optional>

namespace operator_services {

// In answers, this uid stands for the default account (requests use -1).
inline constexpr qint64 kDefaultAccountMarker = std::numeric_limits<qint64>::max();
// What a listener is shown for a request that failed or timed out.
inline const QString kBalanceFailedText = QStringLiteral("-.--");

class BalanceListenerProtocol {
public:
    virtual ~BalanceListenerProtocol() = default;
    // On the thread of the answer (the main or the SIP thread). Nothing: the account has no
    // balance source.
    virtual void onBalanceUpdate(const std::optional<QString>& balance, qint64 uid) = 0;
};

class BalanceManagerCtrl {
public:
    virtual ~BalanceManagerCtrl() = default;
    virtual void setAccountBalanceType(qint64 uid, int type) = 0;
    virtual int balanceTypeFor(qint64 uid) const = 0;
    virtual void checkBalance(qint64 uid, const std::shared_ptr<BalanceListenerProtocol>& listener, bool forceRefresh)
        = 0;
    // The sources' answers, from any thread.
    virtual void setBalance(const std::optional<QString>& balance, qint64 uid) = 0;
    virtual void balanceRequestFailedForAccount(qint64 uid) = 0;
    virtual void invalidate(qint64 uid) = 0;
    virtual double balanceCacheTTL() const = 0;
    virtual void setBalanceCacheTTL(double seconds) = 0;
};

class BalanceSrc {
public:
    virtual ~BalanceSrc() = default;
    // Starts one request and returns at once; the answer reaches the manager later.
    virtual void requestBalanceFor(qint64 uid) = 0;
    // The manager gave up waiting for the account's request.
    virtual void requestTimedOut(qint64 uid) { (void)uid; }

    std::shared_ptr<BalanceManagerCtrl> balanceManager() const { return manager.lock(); }
    void setBalanceManager(const std::weak_ptr<BalanceManagerCtrl>& value) { manager = value; }

private:
    std::weak_ptr<BalanceManagerCtrl> manager;
};

struct CachedBalance {
    std::optional<QString> balance;
    double validUntil = 0;

    static CachedBalance balanceValidTime(const std::optional<QString>& balance, double validTime);
    bool isValid() const;
    QString description() const;
};

// Seconds since 1970, with fractions.
double nowSeconds();

} // namespace operator_services
