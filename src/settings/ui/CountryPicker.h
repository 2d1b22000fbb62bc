#pragma once
// The hook through which the settings screens open the country picker of the calling
// subsystem: it registers a factory here; without one, country rows cannot be edited.
#include <QString>
#include <functional>

class QWidget;

namespace settings_ui {

class CountryCodeControllerDelegate {
public:
    virtual ~CountryCodeControllerDelegate() = default;
    // The picker closed with a choice: calling code, ISO code (lower case), country name.
    virtual void countryCodeControllerDismissed(const QString& callingCode, const QString& isoCode,
                                                const QString& description)
        = 0;
};

class CountryPicker {
public:
    CountryPicker() = delete;
    // mask: how a country is listed ("%@ [%@]" with "$CN$" and "$CC$"); the picker closes itself
    // after a choice and tells the delegate.
    using Factory = std::function<QWidget*(const QString& mask, CountryCodeControllerDelegate* delegate)>;

    static void setFactory(Factory factory);
    static bool available();
    // A new picker, or null without a factory.
    static QWidget* create(const QString& mask, CountryCodeControllerDelegate* delegate);
};

} // namespace settings_ui
