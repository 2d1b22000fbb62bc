/*
 * Looks keys up in Qt's "Localizable" translation context, requesting the string table's
 * installation first.
 */
#include "app/Localized.h"

#include "widgets/StringTable.h"

#include <QCoreApplication>

namespace app {

QString localized(const QString& key)
{
    widgets::StringTable::install();
    return QCoreApplication::translate("Localizable", key.toUtf8().constData());
}

} // namespace app
