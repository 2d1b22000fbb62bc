#pragma once
#include <QString>
#include <QVariantMap>

namespace app {

class UtilsFormat {
public:
    // "$DIALINGRULE$" describes the dialing rule held in the dictionary; any other format is a
    // list of keys separated by "@" whose values are joined with "@".
    static QString specialValueForFormat(const QString& format, const QVariantMap& dictionary);
};

} // namespace app
