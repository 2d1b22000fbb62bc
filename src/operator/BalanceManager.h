#pragma once
// The balance service ("balance.mgr.instance"): one cached balance text per account, asked of
// the account's source ("balance.type") when stale or forced. Listeners wait per account and
// are each answered once, by the source or by the request's time-out, always outside the lock.
#include "accounts/MembersManagerDelegateProtocol.h"
#include "calling/AccountRates.h"
#include "core/Bootable.h"
#include "operator/AccountQueries.h"
#include "operator/Balance.h"
#include "operator/PadListeners.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace operator_services {

class BalanceManager : public QObject,
                       public core::Bootable,
                       public accounts::MembersManagerDelegateProtocol,
                       public AccountQueries,
                       public BalanceManagerCtrl,
                       public calling::BalanceService,
                       public std::enable_shared_from_this<BalanceManager> {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 100; }
    static quint64 bootCfgFlags() { return 0; }

    BalanceManager();
    ~BalanceManager() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    void setAccountBalanceType(qint64 uid, int type) override;
    int balanceTypeFor(qint64 uid) const override;
    void checkBalance(qint64 uid, const std::shared_ptr<BalanceListenerProtocol>& listener, bool forceRefresh) override;
    void setBalance(const std::optional<QString>& balance, qint64 uid) override;
    void balanceRequestFailedForAccount(qint64 uid) override;
    void invalidate(qint64 uid) override;
    double balanceCacheTTL() const override;
    void setBalanceCacheTTL(double seconds) override;

    // The dial pad's view: no balance source shows as an empty text.
    int balanceTypeFor(qint64 uid) override;
    void checkBalance(qint64 uid, const std::shared_ptr<calling::BalanceListener>& listener,
                      bool forceRefresh) override;

    void addAccount(const std::shared_ptr<accounts::Member>& account) override;
    void removeAccountWithUID(int uid) override;
    void accountReloadedWithUID(int uid) override;
    void accountEnabledChanged(int uid, bool enabled) override;

    // Without the boot: the source of a type (1 to 4).
    void setSource(int type, const std::shared_ptr<BalanceSrc>& source);
    std::shared_ptr<BalanceSrc> source(int type) const;
    std::optional<CachedBalance> cachedBalance(qint64 uid) const;
    int waitingListeners(qint64 uid) const;

private:
    class PadListener;
    using Sources = SourceTable<BalanceSrc, 4>;
    int typeOf(const accounts::Member& account) const;
    // The account's source and accuracy, from its values.
    void follow(const std::shared_ptr<accounts::Member>& account, qint64 uid);
    void tryAutosetup();
    void armTimeout(qint64 uid, quint64 serial);
    void timedOut(qint64 uid, quint64 serial);
    // Stores the entry and hands back the listeners to call.
    QList<std::shared_ptr<BalanceListenerProtocol>> store(qint64 uid, const CachedBalance& entry);

    Sources balanceSources;
    QHash<qint64, std::shared_ptr<BalanceSrc>> accountBalanceTypes;
    QHash<qint64, CachedBalance> accountCachedBalance;
    // "balance.accuracy" per account, read on the main thread: answers come on the SIP thread too.
    QHash<qint64, qint64> accountAccuracy;
    QHash<qint64, QList<std::weak_ptr<BalanceListenerProtocol>>> listeners;
    QHash<qint64, quint64> requestSerial;
    PadListeners<PadListener> padListeners;
};

// Cuts the text to that many digits after its first "."; values outside 0..3 cut nothing.
QString trimToAccuracy(const QString& text, qint64 accuracy);

} // namespace operator_services
