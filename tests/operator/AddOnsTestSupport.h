/*
 * Doubles for driving add-on purchases from a test, with no real shop or timing involved. A
 * product request reaches the fake source, which remembers the asking owner weakly and later hands
 * it the prepared items or the prepared error. The finalizer notes its calls as text and answers
 * from its claim flags, so a test decides whether a transaction is taken. The notification log
 * listens from construction to destruction, so create it before the step whose notifications
 * matter. Handled transactions are remembered in a file, which is why there is a helper to delete
 * it.
 */
#pragma once
// A store of our own in a temporary folder, product sources and finalizers the purchase tests
// drive, and a recorder of the purchase notifications.
#include "core/NotificationCenter.h"
#include "core/ShortLivingDictionary.h"
#include "operator/AddOnsBuyableItemOwner.h"
#include "operator/AddOnsManager.h"
#include "operator/AddOnsProduct.h"
#include "operator/AddOnsSource.h"
#include "operator/AddOnsTransactionFinalizer.h"
#include "platform/LocalStore.h"
#include "platform/PaymentQueue.h"
#include "platform/StoreTransaction.h"
#include "support/LoopWaits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

namespace addons_test {

using namespace operator_services;

inline platform::StoreProduct product(const QString& id, double price, const QString& title = {})
{
    platform::StoreProduct p;
    p.productIdentifier = id;
    // Without a title the id stands in: product("coins", 0.99) is titled "coins" and described as
    // "About coins".
    p.localizedTitle = title.isEmpty() ? id : title;
    p.localizedDescription = QStringLiteral("About ") + p.localizedTitle;
    p.price = price;
    p.priceLocale = QLocale(QLocale::English, QLocale::UnitedStates);
    return p;
}

// Must be owned by a shared_ptr: both requestProducts and answer call shared_from_this, which
// throws on an object that has no such owner.
struct FakeSource : AddOnsSource, std::enable_shared_from_this<FakeSource> {
    explicit FakeSource(QString sourceUid = QStringLiteral("addOnsSrc:test"))
        : sourceUid(std::move(sourceUid))
    {
    }
    QString uid() const override { return sourceUid; }
    // Just counts. An answer already queued by requestProducts still goes out.
    void cancelPrevRequest() override { ++cancels; }
    void requestProducts(const std::weak_ptr<AddOnsBuyableItemOwner>& owner) override
    {
        // Counted before the early return, so requests held back by answerAtOnce count too.
        ++requests;
        this->owner = owner;
        if (!answerAtOnce)
            return;
        // The zero timer answers from the event loop, after the caller of requestProducts has
        // returned. The captured shared_ptr keeps the source alive until then.
        QTimer::singleShot(0, [self = shared_from_this()] { self->answer(); });
    }
    int state() const override { return 0; }
    // Reads error and items at the moment of answering, so a test can change them after the
    // request. With answerAtOnce off, the test calls this itself.
    void answer()
    {
        const auto o = owner.lock();
        if (!o)
            return;
        // A set error wins, even when items were offered as well.
        if (error)
            o->requestBuyableItemsError(*error, shared_from_this());
        else
            o->addKnownBuyableItems(items, shared_from_this());
    }
    // A map passed as extra replaces the default one, so "cons" has to be given again if it is
    // still wanted.
    void offer(const QString& id, QVariantMap extra = {{QStringLiteral("cons"), true}})
    {
        items.append(BuyableItem(sourceUid, id, extra));
    }

    QString sourceUid;
    QList<BuyableItem> items;
    std::optional<QString> error;
    bool answerAtOnce = true;
    int requests = 0;
    int cancels = 0;
    std::weak_ptr<AddOnsBuyableItemOwner> owner;
};

struct FakeFinalizer : AddOnsTransactionFinalizer {
    bool claimVerified = true;
    bool claimBought = true;
    bool claimFailed = true;
    bool claimRestored = true;
    QVariant code = QStringLiteral("sc");
    QStringList calls;
    QList<std::shared_ptr<AddOnsProduct>> boughtProducts;
    QByteArrayList receipts;

    bool productVerified(const std::shared_ptr<AddOnsProduct>& p, const std::optional<BuyableItem>&) override
    {
        calls.append(QStringLiteral("verified ") + p->skProduct.productIdentifier);
        return claimVerified;
    }
    bool productBought(const std::shared_ptr<AddOnsProduct>& p, const std::shared_ptr<AddOnsSource>&, QVariant* sc,
                       const platform::StoreTransaction& t) override
    {
        // The id comes from the transaction because p may be null here, unlike in productVerified,
        // which dereferences it.
        calls.append(QStringLiteral("bought ") + t.payment.productIdentifier);
        boughtProducts.append(p);
        receipts.append(t.transactionReceipt);
        if (claimBought && p)
            *sc = code;
        // A purchase without a product is recorded but not claimed, whatever the flag says, and
        // the code stays unwritten.
        return claimBought && p;
    }
    bool failedProductBought(const std::shared_ptr<AddOnsProduct>&, const std::shared_ptr<AddOnsSource>&,
                             QVariant* sc) override
    {
        calls.append(QStringLiteral("failed"));
        if (claimFailed)
            *sc = code;
        return claimFailed;
    }
    bool productRestored(const std::shared_ptr<AddOnsProduct>&, const std::shared_ptr<AddOnsSource>&,
                         QVariant*) override
    {
        calls.append(QStringLiteral("restored"));
        return claimRestored;
    }
    void restorationRequested() override { calls.append(QStringLiteral("restorationRequested")); }
};

struct Posted {
    QString name;
    QVariantMap info;
};

// The purchase notifications, in order.
class NotificationLog {
public:
    NotificationLog()
    {
        token
            = core::NotificationCenter::defaultCenter().addObserver({}, &context, [this](const core::Notification& n) {
                  if (n.name.startsWith(QLatin1String("addOns_")))
                      posted.append({n.name, n.userInfo});
              });
    }
    // The observer's lambda holds this, so it has to be gone before posted is destroyed.
    ~NotificationLog() { core::NotificationCenter::defaultCenter().removeObserver(token); }
    QStringList names() const
    {
        QStringList list;
        for (const Posted& p : posted)
            list.append(p.name);
        return list;
    }
    int count(const QString& name) const { return int(names().count(name)); }
    std::optional<Posted> last(const QString& name) const
    {
        for (auto it = posted.crbegin(); it != posted.crend(); ++it)
            if (it->name == name)
                return *it;
        return std::nullopt;
    }
    // The end of a fetch: a product notification saying no more are coming.
    bool fetchEnded() const
    {
        // A notification that lacks the key also counts as the end, since an invalid QVariant
        // converts to false.
        for (const Posted& p : posted)
            if (p.name == kAddOnsNewProduct && !p.info.value(kAddOnsMoreProducts).toBool())
                return true;
        return false;
    }

    QList<Posted> posted;

private:
    QObject context;
    quint64 token = 0;
};

// Forgets which transactions were handled, as a fresh installation would.
inline void forgetHandledTransactions()
{
    core::ShortLivingDictionary handled(QStringLiteral("appleTransactions.dat"), 30);
    // Asking the dictionary for its path keeps the storage folder out of the tests. A file that
    // isn't there is fine: remove then returns false, which is ignored.
    QFile::remove(handled.storagePath());
}

inline void settle() { EXPECT_TRUE(testing_support::drainEvents()); }

} // namespace addons_test
