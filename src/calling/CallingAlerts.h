#pragma once
// The alerts of the calling logic, shown by whoever installs a presenter (the call screens);
// without one they are only logged. The logic never waits for an alert.
#include <QString>
#include <QStringList>
#include <functional>

namespace calling {

struct AlertRequest {
    QString title;
    QString message;
    QString mainButton;
    QString mainImage;
    QStringList otherButtons;
    QStringList otherImages;
    // 16 centres the alert on the screen.
    int alignment = 0;
    // Index 0 the main button, i >= 1 the other button i - 1; not called when the alert is
    // closed without a button.
    std::function<void(int index)> tapped;
};

class CallingAlerts {
public:
    CallingAlerts() = delete;

    using Presenter = std::function<void(const AlertRequest&)>;
    static void setPresenter(Presenter presenter);
    static void show(const AlertRequest& alert);
    // Title, localized message and one "OK".
    static void showError(const QString& title, const QString& message);
    // The same after the caller's current work, on the main thread.
    static void showErrorLater(const QString& title, const QString& message);
};

} // namespace calling
