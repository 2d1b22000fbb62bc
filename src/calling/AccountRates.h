#pragma once
// The operator services the dial pad shows: the default account's balance ("balance.mgr.instance")
// and the rate of a call to a number ("callRates.mgr.instance"). The operator subsystem provides
// them; until it does the registry has neither and the dial pad shows no balance or rate.
#include <QString>
#include <memory>
#include <optional>

namespace calling {

class BalanceListener {
public:
    virtual ~BalanceListener() = default;
    // Any thread.
    virtual void onBalanceUpdate(const QString& balance, qint64 accountUid) = 0;
};

class BalanceService {
public:
    virtual ~BalanceService() = default;
    // 0 none, 1-4 the account's balance source; uid -1 is the default account.
    virtual int balanceTypeFor(qint64 accountUid) = 0;
    // Answers at once from a valid cached balance, else later, once; the listener is held weakly.
    virtual void checkBalance(qint64 accountUid, const std::shared_ptr<BalanceListener>& listener, bool forceRefresh)
        = 0;
};

struct CallRateInfo {
    bool useOnlyInfo = false;
    double callRate = 0;
    QString info;
};

class CallRatesListener {
public:
    virtual ~CallRatesListener() = default;
    // Any thread; no record when the service knows no rate.
    virtual void onCallRatesUpdate(const std::optional<CallRateInfo>& rate, const QString& number, qint64 accountUid)
        = 0;
};

class CallRatesService {
public:
    virtual ~CallRatesService() = default;
    virtual void checkCallRatesTo(const QString& number, qint64 accountUid,
                                  const std::shared_ptr<CallRatesListener>& listener, bool forceRefresh)
        = 0;
    // Decimals a rate is shown with.
    virtual int getCallRatesAccuracy() = 0;
};

} // namespace calling
