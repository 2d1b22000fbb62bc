#pragma once
// The call rates service ("callRates.mgr.instance"): rate records per account and number (or
// country, key "cc:<code>"), asked of the account's source ("checkRate.type") when missing,
// stale or forced. Listeners wait per account and key and are each answered once, by the source
// or by the request's time-out, always outside the lock.
#include "accounts/MembersManagerDelegateProtocol.h"
#include "calling/AccountRates.h"
#include "core/Bootable.h"
#include "operator/AccountQueries.h"
#include "operator/CallRates.h"
#include "operator/PadListeners.h"

#include <QHash>
#include <QObject>
#include <variant>

namespace operator_services {

class CallRatesManager : public QObject,
                         public core::Bootable,
                         public accounts::MembersManagerDelegateProtocol,
                         public AccountQueries,
                         public CallRatesManagerCtrl,
                         public calling::CallRatesService,
                         public std::enable_shared_from_this<CallRatesManager> {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 100; }
    static quint64 bootCfgFlags() { return 0; }

    CallRatesManager();
    ~CallRatesManager() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    void setAccountCallRatesType(qint64 uid, int type);
    void checkCallRatesTo(const QString& number, qint64 uid, const std::shared_ptr<CallRatesListenerProtocol>& listener,
                          bool forceRefresh);
    void checkCallRatesToCountry(const QString& code, qint64 uid,
                                 const std::shared_ptr<CallRatesListenerProtocol>& listener, bool forceRefresh);
    void setCallRates(const CallRateInfo& info, const QString& number, qint64 uid) override;
    void callRatesRequestFailed(const QString& number, qint64 uid) override;
    void setCountryCallRates(const CountryCallRateInfo& info, const QString& code, qint64 uid) override;
    void countryCallRatesRequestFailed(const QString& code, qint64 uid) override;
    // Decimals the screens show: the default account's "checkRate.accuracy", 2 when absent.
    int getCallRatesAccuracy() const;
    // The call price as screens show it (currency sign prefix and suffix of the account, the
    // accuracy); nothing for a destination that is not allowed or a text-only record.
    std::optional<QString> callPriceText(const CallRateInfo& info, qint64 uid) const;
    double callRatesCacheTTL() const;
    void setCallRatesCacheTTL(double seconds);

    // The dial pad's view. Answers come under the number the pad asked for, even when the
    // account strips its "+"; a destination that is not allowed has no price to show.
    void checkCallRatesTo(const QString& number, qint64 uid,
                          const std::shared_ptr<calling::CallRatesListener>& listener, bool forceRefresh) override;
    int getCallRatesAccuracy() override;

    void addAccount(const std::shared_ptr<accounts::Member>& account) override;
    void removeAccountWithUID(int uid) override;
    void accountReloadedWithUID(int uid) override;
    void accountEnabledChanged(int uid, bool enabled) override;

    void setSource(int type, const std::shared_ptr<CallRatesSrc>& source);
    std::shared_ptr<CallRatesSrc> source(int type) const;
    int waitingListeners(qint64 uid, const QString& key) const;
    bool hasCache(qint64 uid) const;

    static QString countryKey(const QString& code) { return QStringLiteral("cc:%1").arg(code); }

private:
    class PadListener;
    using Record = std::variant<CallRateInfo, CountryCallRateInfo>;
    using Listeners = QList<std::shared_ptr<CallRatesListenerProtocol>>;
    using Sources = SourceTable<CallRatesSrc, 3>;
    int typeOf(const accounts::Member& account) const;
    void tryAutosetup();
    void check(const AccAndNumber& request, const QString& key,
               const std::shared_ptr<CallRatesListenerProtocol>& listener, bool forceRefresh);
    void armTimeout(const AccAndNumber& request, const QString& key, quint64 serial);
    void timedOut(const AccAndNumber& request, const QString& key, quint64 serial);
    Listeners takeListeners(qint64 uid, const QString& key);
    // A failure delivers the record still valid, else nothing (and forgets an expired one).
    std::optional<Record> failedRecord(qint64 uid, const QString& key, const char* operation);
    static QString serialKey(qint64 uid, const QString& key) { return QString::number(uid) + QLatin1Char('\n') + key; }

    Sources callRatesSources;
    QHash<qint64, std::shared_ptr<CallRatesSrc>> accountCallRatesTypes;
    QHash<qint64, QHash<QString, Record>> accountCachedCallRates;
    QHash<qint64, QHash<QString, QList<std::weak_ptr<CallRatesListenerProtocol>>>> listeners;
    QHash<QString, quint64> requestSerial;
    PadListeners<PadListener> padListeners;
};

} // namespace operator_services
