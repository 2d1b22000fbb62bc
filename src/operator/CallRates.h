#pragma once
// The call rates service's parts as its callers and sources see them.
#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace operator_services {

struct CallRateInfo {
    // Only `info` is meant to be shown: a ready text without usable prices.
    bool useOnlyInfo = false;
    QString info;
    // A negative call rate (-1) means the destination is not allowed: it is no price.
    double callRate = 0;
    double smsRate = 0;
    double validUntil = 0;

    static CallRateInfo callRateSmsRate(double callRate, double smsRate);
    bool isValid() const;
    bool callAllowed() const { return callRate >= 0; }
    QString description() const;
    bool operator==(const CallRateInfo&) const = default;
};

struct CountryCallRateInfo {
    QString countryCode;
    double validUntil = 0;
    QList<CallRateInfo> operatorRates;

    static CountryCallRateInfo countryCallRateInfo(const QString& code);
    bool isValid() const;
    QString description() const;
    bool operator==(const CountryCallRateInfo&) const = default;
};

// A pending request of a source.
struct AccAndNumber {
    bool countryMode = false;
    qint64 accId = 0;
    QString numberOrCC;

    static AccAndNumber buildWithAccId(qint64 accId, const QString& numberOrCC, bool countryMode);
    bool operator==(const AccAndNumber&) const = default;
};

class CallRatesListenerProtocol {
public:
    virtual ~CallRatesListenerProtocol() = default;
    // On the thread of the answer. Nothing: no record (no source, or the request failed).
    virtual void onCallRatesUpdate(const std::optional<CallRateInfo>& info, const QString& number, qint64 uid) = 0;
    virtual void onCountryRatesUpdate(const std::optional<CountryCallRateInfo>& info, qint64 uid)
    {
        (void)info;
        (void)uid;
    }
};

class CallRatesManagerCtrl {
public:
    virtual ~CallRatesManagerCtrl() = default;
    virtual void setCallRates(const CallRateInfo& info, const QString& number, qint64 uid) = 0;
    virtual void callRatesRequestFailed(const QString& number, qint64 uid) = 0;
    virtual void setCountryCallRates(const CountryCallRateInfo& info, const QString& code, qint64 uid) = 0;
    virtual void countryCallRatesRequestFailed(const QString& code, qint64 uid) = 0;
};

class CallRatesSrc {
public:
    virtual ~CallRatesSrc() = default;
    virtual void requestCallRatesFor(const QString& number, qint64 uid) = 0;
    virtual void requestCallRatesForCountry(const QString& code, qint64 uid) = 0;
    // The manager gave up waiting for this request.
    virtual void requestTimedOut(const AccAndNumber& request) { (void)request; }

    std::shared_ptr<CallRatesManagerCtrl> callRatesManager() const { return manager.lock(); }
    void setCallRatesManager(const std::weak_ptr<CallRatesManagerCtrl>& value) { manager = value; }

private:
    std::weak_ptr<CallRatesManagerCtrl> manager;
};

} // namespace operator_services
