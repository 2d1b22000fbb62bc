#pragma once
// Pictures of the shop as a user meets it: products to buy ("shop"), a fetch still running
// ("shop-loading") and nothing to buy ("shop-unavailable"), each over a store of its own;
// `softphone --screenshot NAME FILE` writes them.
#include <QImage>
#include <QString>
#include <QStringList>

namespace operator_ui {

class ShopScenes {
public:
    ShopScenes() = delete;
    static QStringList names();
    // A null image for a name that is no scene.
    static QImage render(const QString& name);
    // False (logged) when the name is unknown or the file cannot be written.
    static bool save(const QString& name, const QString& file);
};

} // namespace operator_ui
