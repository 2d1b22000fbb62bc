#pragma once
// The platform's XML property-list file format: dictionaries, arrays, strings, integers, reals,
// booleans, data and dates, as QVariant values. Used by the stores that keep small files.
#include <QString>
#include <QVariant>

namespace platform {

class PropertyList {
public:
    // The document's top value, or an invalid QVariant (with `error` set) when the text is not a
    // property list.
    static QVariant fromXml(const QByteArray& xml, QString* error = nullptr);
    static QByteArray toXml(const QVariant& value);

    static QVariant read(const QString& path, QString* error = nullptr);
    // Written to a temporary file and renamed over the old one, so a crash leaves either file whole.
    static bool write(const QString& path, const QVariant& value, QString* error = nullptr);
};

} // namespace platform
