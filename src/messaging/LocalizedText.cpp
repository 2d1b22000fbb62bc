/*
 * Looks localization keys up in Qt's translations under the "Localizable" context.
 */
#include "messaging/LocalizedText.h"

#include <QCoreApplication>

namespace messaging {

QString localizedText(const QString& key)
{
    return QCoreApplication::translate("Localizable", key.toUtf8().constData());
}

} // namespace messaging
