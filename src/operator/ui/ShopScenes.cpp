/*
 * Draws the add-ons shop into an image from prepared data. render() writes a small catalog into a
 * store in a temporary folder, puts a payment queue and an AddOnsManager on top, registers a
 * SceneSource and a SceneFinalizer, and shows an AddOnsViewController over that manager. The
 * scenes differ in two inputs: whether the catalog is empty and whether the source answers. The
 * calling thread pumps the event loop itself until the fetch ends or time runs out, so a
 * QApplication must exist.
 */
#include "operator/ui/ShopScenes.h"

#include "core/Log.h"
#include "operator/AddOnsBuyableItemOwner.h"
#include "operator/AddOnsManager.h"
#include "operator/AddOnsProduct.h"
#include "operator/AddOnsSource.h"
#include "operator/AddOnsTransactionFinalizer.h"
#include "operator/ui/AddOnsViewController.h"
#include "platform/LocalStore.h"
#include "platform/PaymentQueue.h"
#include "widgets/ScreenPicture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

namespace operator_ui {

namespace {

using namespace operator_services;

const QString kShop = QStringLiteral("shop");
const QString kLoading = QStringLiteral("shop-loading");
const QString kUnavailable = QStringLiteral("shop-unavailable");

// Offers the scene's credits; a loading scene's source never answers.
struct SceneSource : AddOnsSource, std::enable_shared_from_this<SceneSource> {
    QList<BuyableItem> items;
    bool answers = true;
    QString uid() const override { return QStringLiteral("addOnsSrc:scene"); }
    void cancelPrevRequest() override {}
    void requestProducts(const std::weak_ptr<AddOnsBuyableItemOwner>& owner) override
    {
        if (!answers)
            return;
        // The items are handed over from the event loop, after this call has returned to its
        // caller. The lambda keeps the source alive but holds the owner weakly, so an owner
        // destroyed in between is skipped. shared_from_this() needs a source held by a shared_ptr,
        // as render() makes it.
        QTimer::singleShot(0, [owner, self = shared_from_this()] {
            if (const auto o = owner.lock())
                o->addKnownBuyableItems(self->items, self);
        });
    }
    int state() const override { return 0; }
};

struct SceneFinalizer : AddOnsTransactionFinalizer {
    bool productVerified(const std::shared_ptr<AddOnsProduct>&, const std::optional<BuyableItem>&) override
    {
        return true;
    }
    bool productBought(const std::shared_ptr<AddOnsProduct>&, const std::shared_ptr<AddOnsSource>&, QVariant*,
                       const platform::StoreTransaction&) override
    {
        return true;
    }
    bool failedProductBought(const std::shared_ptr<AddOnsProduct>&, const std::shared_ptr<AddOnsSource>&,
                             QVariant*) override
    {
        return true;
    }
    bool productRestored(const std::shared_ptr<AddOnsProduct>&, const std::shared_ptr<AddOnsSource>&,
                         QVariant*) override
    {
        return true;
    }
    void restorationRequested() override {}
};

// The amount is text that goes into the identifier and the title: "5" gives "scene.recharge.5" and
// "5 credit". The price is passed separately, and its locale is fixed so that it does not follow
// the machine's.
platform::StoreProduct credit(const QString& amount, double price)
{
    platform::StoreProduct product;
    product.productIdentifier = QStringLiteral("scene.recharge.") + amount;
    product.localizedTitle = QStringLiteral("%1 credit").arg(amount);
    product.localizedDescription = QStringLiteral("%1 calling credits").arg(amount);
    product.price = price;
    product.priceLocale = QLocale(QLocale::English, QLocale::UnitedStates);
    return product;
}

// Running out of the 3 seconds is not reported: the caller goes on and pictures whatever is there.
void settle(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(3000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Work queued by the last events, such as a layout or a repaint, gets a few more passes.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

QStringList ShopScenes::names() { return {kShop, kLoading, kUnavailable}; }

QImage ShopScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    // Declared first, so the folder is deleted last, after the locals that use the store in it.
    QTemporaryDir folder;
    auto store = std::make_shared<platform::LocalStore>(folder.path());
    auto source = std::make_shared<SceneSource>();
    const QList<platform::StoreProduct> credits{credit(QStringLiteral("5"), 4.99), credit(QStringLiteral("10"), 9.99),
                                                credit(QStringLiteral("20"), 18.99)};
    // Filled for every scene, so in "shop-unavailable" the source offers identifiers that the
    // catalog lacks.
    for (const auto& product : credits)
        source->items.append(BuyableItem(source->uid(), product.productIdentifier, {{QStringLiteral("cons"), true}}));
    if (name == kUnavailable)
        store->writeCatalog({});
    else
        store->writeCatalog(credits);
    // Set before the manager gets the source, so no request can meet the default of true.
    source->answers = name != kLoading;
    auto queue = std::make_shared<platform::PaymentQueue>(store);
    auto manager = AddOnsManager::create(queue, false);
    manager->addBuyableSource(source);
    manager->addTransactinsFinalizer(std::make_shared<SceneFinalizer>());

    AddOnsViewController screen(manager);
    screen.resize(320, 436);
    screen.show();
    settle([&] { return !manager->fetchInProgress(); });
    const QImage image = screen.grab().toImage();
    screen.hide();
    return image;
}

bool ShopScenes::save(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace operator_ui
