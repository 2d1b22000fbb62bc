/*
 * Gives the operator tests an in-memory account table, listeners that store what they are told,
 * and sources that store what they are asked without answering. A test fills the table, hands the
 * callbacks from access() to a manager or source, and reads the stored vectors, which keep call
 * order. Transform blocks and user defaults are shared by the whole process, so what one test sets
 * there lasts into the next unless it is taken back.
 */
#pragma once
// Accounts, listeners and sources the operator tests drive.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "core/Transform.h"
#include "operator/Balance.h"
#include "operator/CallRates.h"
#include "operator/OperatorAccounts.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"

#include <QMap>
#include <QTest>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace operator_test {

using namespace operator_services;

// A small account table with a default account.
struct Accounts {
    QMap<qint64, std::shared_ptr<accounts::Member>> members;
    // Any negative value means that no default has been chosen yet; add() tests for this.
    qint64 defaultUid = -1;

    // The map is keyed by property name, while setValueForKey takes the value first. Adding a uid
    // again replaces the table's entry, but holders of the earlier pointer keep the old member.
    std::shared_ptr<accounts::Member> add(qint64 uid, const QVariantMap& values = {})
    {
        auto member = accounts::Member::create(int(uid), QStringLiteral("user%1").arg(uid),
                                               QStringLiteral("pw%1").arg(uid), QStringLiteral("127.0.0.1"));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            member->setValueForKey(it.value(), it.key());
        members.insert(uid, member);
        // The first uid added stays the default: add(3) followed by add(1) leaves 3.
        if (defaultUid < 0)
            defaultUid = uid;
        return member;
    }
    // Both callbacks capture this, so the table must outlive them and stay where it is. They look
    // up at call time: accounts added later are found, and an unknown uid gives a null pointer.
    AccountAccess access()
    {
        AccountAccess a;
        a.defaultAccount = [this] { return members.value(defaultUid); };
        a.accountByUid = [this](qint64 uid) { return members.value(uid); };
        return a;
    }
};

struct BalanceAnswer {
    std::optional<QString> balance;
    qint64 uid = 0;
    // Lets a test compare whole vectors of answers, order included.
    bool operator==(const BalanceAnswer&) const = default;
};

struct BalanceRecorder : BalanceListenerProtocol {
    std::vector<BalanceAnswer> answers;
    void onBalanceUpdate(const std::optional<QString>& balance, qint64 uid) override
    {
        answers.push_back({balance, uid});
    }
};

struct FakeBalanceSrc : BalanceSrc {
    std::vector<qint64> requests;
    std::vector<qint64> timedOut;
    void requestBalanceFor(qint64 uid) override { requests.push_back(uid); }
    void requestTimedOut(qint64 uid) override { timedOut.push_back(uid); }
};

struct RateAnswer {
    std::optional<CallRateInfo> info;
    QString number;
    qint64 uid = 0;
};

struct CountryAnswer {
    std::optional<CountryCallRateInfo> info;
    qint64 uid = 0;
};

struct RatesRecorder : CallRatesListenerProtocol {
    std::vector<RateAnswer> answers;
    std::vector<CountryAnswer> countries;
    void onCallRatesUpdate(const std::optional<CallRateInfo>& info, const QString& number, qint64 uid) override
    {
        answers.push_back({info, number, uid});
    }
    void onCountryRatesUpdate(const std::optional<CountryCallRateInfo>& info, qint64 uid) override
    {
        countries.push_back({info, uid});
    }
};

struct FakeRatesSrc : CallRatesSrc {
    std::vector<AccAndNumber> requests;
    std::vector<AccAndNumber> timedOut;
    void requestCallRatesFor(const QString& number, qint64 uid) override
    {
        requests.push_back(AccAndNumber::buildWithAccId(uid, number, false));
    }
    void requestCallRatesForCountry(const QString& code, qint64 uid) override
    {
        // True marks a country code and false a plain number, so both kinds share one list and
        // stay distinguishable.
        requests.push_back(AccAndNumber::buildWithAccId(uid, code, true));
    }
    void requestTimedOut(const AccAndNumber& request) override { timedOut.push_back(request); }
};

// Stack index = uid + 10, for the uids the test names.
struct StackIndexes {
    // The two blocks must stay inverse: uid 1 becomes index 11, and index 11 becomes uid 1 again.
    StackIndexes()
    {
        core::Transform::registerTransformBlock(
            [](const QVariant& value, const QVariant&) { return QVariant(value.toInt() + 10); },
            sip::kSipCoreUidPjindex);
        core::Transform::registerTransformBlock(
            [](const QVariant& value, const QVariant&) { return QVariant(value.toInt() - 10); },
            accounts::kSipCorePjindexUid);
    }
    ~StackIndexes()
    {
        core::Transform::unregisterTransformerForPurpouse(sip::kSipCoreUidPjindex);
        core::Transform::unregisterTransformerForPurpouse(accounts::kSipCorePjindexUid);
    }
};

inline void setDefault(const QString& key, const QVariant& value)
{
    platform::UserDefaults::standard().setObject(key, value);
}

inline void removeDefault(const QString& key) { platform::UserDefaults::standard().removeObject(key); }

} // namespace operator_test
