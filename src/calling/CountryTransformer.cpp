/*
 * Converts between country dictionaries and three-field record texts, with the purpose given to
 * transform choosing the direction. Toward a record, empty fields are filled from maps built out
 * of the country list at first need; toward a dictionary, the record alone is split and a flag
 * path is added when the picture exists. One instance is registered for both directions and owns
 * the maps.
 */
#include "calling/CountryTransformer.h"

#include "calling/CountryList.h"
#include "core/ProgrammingError.h"
#include "core/Transform.h"
#include "platform/Bundle.h"
#include "settings/Keys.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

namespace calling {

const QString CountryTransformer::toRecord = QStringLiteral("common.cntryTr");
const QString CountryTransformer::toDictionary = QStringLiteral("common.cntryTrRev");

namespace {

const QString kCc = QStringLiteral("cc");
const QString kCo = QStringLiteral("co");
const QString kCn = QStringLiteral("cn");
const QString kCf = QStringLiteral("cf");

// "+49|DE|Germany" gives cc "+49", co "DE", cn "Germany", and cf when a flag file is found. Empty
// fields leave their key out, and a text without exactly two bars gives an empty dictionary.
QVariantMap recordToDictionary(const QVariant& value)
{
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QString)
        core::ProgrammingError::raise(QStringLiteral("Expected NSString"));
    const QStringList fields = value.toString().split(QLatin1Char('|'));
    QVariantMap result;
    if (fields.size() != 3)
        return result;
    if (!fields[0].isEmpty())
        result.insert(kCc, fields[0]);
    if (!fields[1].isEmpty()) {
        result.insert(kCo, fields[1]);
        const QString flag = CountryTransformer::flagImagePath(fields[1]);
        if (!flag.isEmpty())
            result.insert(kCf, flag);
    }
    if (!fields[2].isEmpty())
        result.insert(kCn, fields[2]);
    return result;
}

} // namespace

void CountryTransformer::registerAsTransformer()
{
    // transform compares the purpose with toRecord and toDictionary, so the two settings keys must
    // hold the same texts as these.
    const auto shared = std::make_shared<CountryTransformer>();
    core::Transform::registerTransformer(shared, settings::kCommonCntryTr);
    core::Transform::registerTransformer(shared, settings::kCommonCntryTrRev);
}

void CountryTransformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(settings::kCommonCntryTr);
    core::Transform::unregisterTransformerForPurpouse(settings::kCommonCntryTrRev);
}

QString CountryTransformer::flagImagePath(const QString& isoCode)
{
    // The code reaches a file name: only plain letters are looked up.
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{1,8}$"));
    if (!letters.match(isoCode).hasMatch())
        return {};
    // Flag files are looked up by lower-case name: "DE" needs flags/de.svg.
    const QString path
        = platform::Bundle::resourcesPath() + QStringLiteral("/flags/") + isoCode.toLower() + QStringLiteral(".svg");
    return QFileInfo::exists(path) ? path : QString();
}

void CountryTransformer::buildDictionaries()
{
    // Built once per instance, so a later change of the country list is not seen here. Inserting
    // replaces an equal key: of several countries with one calling code, the last in the list
    // stays in byPrefix. The keys there carry the plus sign, as in "+49".
    std::call_once(built, [this] {
        for (const QString& line : CountryList::formattedListOfCountres(CountryList::recordTemplate)) {
            const QStringList fields = line.split(QLatin1Char('|'));
            if (fields.size() != 3)
                continue;
            if (!fields[0].isEmpty())
                byPrefix.insert(fields[0], fields);
            if (!fields[1].isEmpty())
                byCode.insert(fields[1], fields);
            if (!fields[2].isEmpty())
                byName.insert(fields[2], fields);
        }
    });
}

QStringList CountryTransformer::findMissingByPrefix(const QString& callingCode, const QString& isoCode,
                                                    const QString& name)
{
    buildDictionaries();
    // An empty or unknown key falls through to the next one; matches are exact, including upper
    // and lower case.
    if (!callingCode.isEmpty() && byPrefix.contains(callingCode))
        return byPrefix.value(callingCode);
    if (!isoCode.isEmpty() && byCode.contains(isoCode))
        return byCode.value(isoCode);
    if (!name.isEmpty() && byName.contains(name))
        return byName.value(name);
    return {QString(), QString(), QString()};
}

QVariant CountryTransformer::transform(const QVariant& value, const QString& purpose)
{
    if (purpose == toDictionary)
        return recordToDictionary(value);
    if (purpose != toRecord)
        core::ProgrammingError::raise(QStringLiteral("Illegal place :P"));
    if (value.typeId() != QMetaType::QVariantMap)
        core::ProgrammingError::raise(QStringLiteral("Expected NSDictionary"));
    const QVariantMap d = value.toMap();
    QStringList fields = {d.value(kCc).toString(), d.value(kCo).toString(), d.value(kCn).toString()};
    // With only co "DE" given, the lookup by code finds the list's German entry and fills in "+49"
    // and "Germany", so the record is "+49|DE|Germany". Fields that were given are not
    // overwritten, and what is not found stays empty.
    if (fields[0].isEmpty() || fields[1].isEmpty() || fields[2].isEmpty()) {
        const QStringList found = findMissingByPrefix(fields[0], fields[1], fields[2]);
        for (int i = 0; i < 3; ++i)
            if (fields[i].isEmpty())
                fields[i] = found.value(i);
    }
    return fields.join(QLatin1Char('|'));
}

QVariant CountryTransformer::transform(const QVariant& value, const QString& purpose, const QVariant&)
{
    return transform(value, purpose);
}

} // namespace calling
