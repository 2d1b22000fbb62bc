#pragma once
// The platform's XML property-list file format: dictionaries, arrays, strings, integers, reals,
// booleans, data and dates, as QVariant values. Used by the stores that keep small files.
#include "platform/AtomicFile.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace platform {

class PropertyList {
public:
    // The document's top value, or an invalid QVariant (with `error` set) when the text is not a
    // property list.
    static QVariant fromXml(const QByteArray& xml, QString* error = nullptr);
    static QByteArray toXml(const QVariant& value);

    static QVariant read(const QString& path, QString* error = nullptr);
    // Written to a temporary file, flushed and renamed over the old one, so a crash or a full disk
    // leaves either file whole.
    static bool write(const QString& path, const QVariant& value, QString* error = nullptr,
                      AtomicFile::Options options = {});

    // A store's file as a dictionary: empty when there is no file yet. A file that is there but
    // holds no property-list dictionary is moved aside under a dated name
    // ("<name>.corrupt-yyyyMMdd-HHmmss"), so the store's next save cannot overwrite what may still
    // be recovered, and the set-aside listener hears of it. A file that cannot be opened answers
    // nothing (with `error` set) and stays where it is.
    static std::optional<QVariantMap> readStore(const QString& path, QString* error = nullptr);

    // Moves a damaged file of any store aside as readStore does, and tells the set-aside listener;
    // the new name, or nothing (with `error` set) when it cannot be moved.
    static std::optional<QString> setAside(const QString& path, const QString& reason, QString* error = nullptr);

    using SetAsideListener = std::function<void(const QString& path, const QString& aside, const QString& reason)>;
    // Files set aside before a listener was there are told to it when it comes.
    static void setSetAsideListener(SetAsideListener listener);
};

} // namespace platform
