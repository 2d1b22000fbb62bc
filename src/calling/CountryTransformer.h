#pragma once
// Country dictionaries ("cc", "co", "cn", "cf") to the one-line country record and back, under
// "common.cntryTr" and "common.cntryTrRev". Missing fields of a dictionary are completed from
// the country list, whose maps are built once.
#include "core/Transformer.h"

#include <QObject>

#include <QHash>
#include <QStringList>
#include <mutex>

namespace calling {

class CountryTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static const QString toRecord;
    static const QString toDictionary;

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    // The three record fields of the first country found, or three empty texts.
    QStringList findMissingByPrefix(const QString& callingCode, const QString& isoCode, const QString& name);

    // Path of the flag picture of an ISO code; empty when the application has none.
    static QString flagImagePath(const QString& isoCode);

private:
    void buildDictionaries();

    std::once_flag built;
    QHash<QString, QStringList> byPrefix;
    QHash<QString, QStringList> byCode;
    QHash<QString, QStringList> byName;
};

} // namespace calling
