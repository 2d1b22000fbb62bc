/*
 * Holds a single factory for the whole process in a function-local static, created on first use,
 * so registering it does not depend on static initialization order.
 */
#include "settings/ui/CountryPicker.h"

namespace settings_ui {

namespace {
CountryPicker::Factory& factory()
{
    static CountryPicker::Factory f;
    return f;
}
} // namespace

void CountryPicker::setFactory(Factory f) { factory() = std::move(f); }
bool CountryPicker::available() { return bool(factory()); }

QWidget* CountryPicker::create(const QString& mask, CountryCodeControllerDelegate* delegate)
{
    return factory() ? factory()(mask, delegate) : nullptr;
}

} // namespace settings_ui
