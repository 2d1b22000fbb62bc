/*
 * Hands alert requests to one presenter function shared by the whole process, or logs title and
 * message while none is set. The error helpers localize their texts and end in show, either at
 * once or through the Qt event loop.
 */
#include "calling/CallingAlerts.h"

#include "core/Log.h"
#include "settings/SettingsWrapper.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace calling {

namespace {

std::mutex presenterMutex;
CallingAlerts::Presenter presenter;

} // namespace

void CallingAlerts::setPresenter(Presenter p)
{
    std::lock_guard lock(presenterMutex);
    presenter = std::move(p);
}

void CallingAlerts::show(const AlertRequest& alert)
{
    Presenter current;
    {
        // The presenter is copied under the lock and called after its release, so it may itself
        // show an alert or replace the presenter without deadlock.
        std::lock_guard lock(presenterMutex);
        current = presenter;
    }
    if (current)
        current(alert);
    else
        LOGI("Alert \"%@\": %@", alert.title, alert.message);
}

void CallingAlerts::showError(const QString& title, const QString& message)
{
    AlertRequest alert;
    alert.title = settings::SettingsWrapper::localized(title);
    alert.message = settings::SettingsWrapper::localized(message);
    alert.mainButton = settings::SettingsWrapper::localized(QStringLiteral("OK"));
    show(alert);
}

void CallingAlerts::showErrorLater(const QString& title, const QString& message)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is nothing to queue on, so the alert is shown at once.
    if (!app) {
        showError(title, message);
        return;
    }
    QMetaObject::invokeMethod(
        app, [title, message] { showError(title, message); }, Qt::QueuedConnection);
}

} // namespace calling
