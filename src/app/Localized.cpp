#include "app/Localized.h"

#include <QCoreApplication>
#include <QHash>

namespace app {

QString localized(const QString& key)
{
    static const QHash<QString, QString> english{
        {QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("o"), QStringLiteral("Open")},
        {QStringLiteral("gc_gm"), QStringLiteral("%@ sent a picture")},
        {QStringLiteral("gc_vm"), QStringLiteral("%@ sent a video")},
        {QStringLiteral("gc_am"), QStringLiteral("%@ sent an audio message")},
        {QStringLiteral("gc_at"), QStringLiteral("%@ sent a file")},
        {QStringLiteral("gc_mg"), QStringLiteral("%@: %@")},
        {QStringLiteral("Back To Calls"), QStringLiteral("Back To Calls")},
    };
    const QByteArray utf8 = key.toUtf8();
    const QString translated = QCoreApplication::translate("Localizable", utf8.constData());
    if (translated != key)
        return translated;
    return english.value(key, key);
}

} // namespace app
