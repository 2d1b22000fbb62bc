/*
 * Shows a start error in a modal dialog only where somebody could see and close it, and tells the
 * caller whether it did.
 */
#include "app/StartErrorDialog.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace app {

bool dialogCanBeSeen(const QString& platformName, bool hasScreen)
{
    if (!hasScreen)
        return false;
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal")
        && !platformName.isEmpty();
}

bool presentStartError(const QString& title, const QString& text, const ShowStartError& show)
{
    // Without a QGuiApplication the cast gives null, so platform and screen are asked for only
    // once one exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    if (!dialogCanBeSeen(QGuiApplication::platformName(), QGuiApplication::primaryScreen() != nullptr))
        return false;
    if (show)
        show(title, text);
    else
        QMessageBox::critical(nullptr, title, text);
    return true;
}

} // namespace app
