/*
 * Reads the country list file, splits each entry into name, calling code and ISO code, and puts
 * these into templates. The formatted list is built on entries, which takes the current path and
 * parses the file anew. The mutex guards only the path, so the file is read outside the lock.
 */
#include "calling/CountryList.h"

#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <mutex>

namespace calling {

namespace {

std::mutex pathMutex;
QString customPath;

} // namespace

// CountryTransformer splits such a line at the bars and relies on this order: calling code with
// plus, ISO code, name.
const QString CountryList::recordTemplate = QStringLiteral("$CP+$|$CC$|$CN$");

QString CountryList::filePath()
{
    std::lock_guard lock(pathMutex);
    if (!customPath.isEmpty())
        return customPath;
    return platform::Bundle::resourcesPath() + QStringLiteral("/countryCodeList.plist");
}

void CountryList::setFilePath(const QString& path)
{
    std::lock_guard lock(pathMutex);
    customPath = path;
}

std::optional<CountryEntry> CountryList::parseEntry(const QString& entry)
{
    const qsizetype open = entry.indexOf(QLatin1Char('('));
    const qsizetype close = entry.indexOf(QLatin1Char(')'));
    const qsizetype isoOpen = entry.indexOf(QLatin1Char('['));
    const qsizetype isoClose = entry.indexOf(QLatin1Char(']'));
    if (open < 1 || close < open + 2 || isoOpen < 0 || isoClose < isoOpen)
        return std::nullopt;
    // For "Germany (+49) [DE]" the marks stand at 8, 12, 14 and 17: the name is the first 7
    // characters, the calling code the 2 from 10 on, the ISO code the 2 from 15 on. The blank
    // before "(" and the plus after it are dropped by position, so both must be there.
    return CountryEntry{entry.left(open - 1), entry.mid(open + 2, close - open - 2),
                        entry.mid(isoOpen + 1, isoClose - isoOpen - 1)};
}

QList<CountryEntry> CountryList::entries()
{
    const QString path = filePath();
    QString error;
    const QVariant list = platform::PropertyList::read(path, &error);
    QList<CountryEntry> result;
    if (list.typeId() != QMetaType::QVariantList) {
        LOGE("Country list %@ not readable: %@", path, error);
        return result;
    }
    for (const QVariant& item : list.toList()) {
        const auto entry = item.typeId() == QMetaType::QString ? parseEntry(item.toString()) : std::nullopt;
        if (entry)
            result.append(*entry);
        else
            LOGW("Country list entry left out: %@", item.toString());
    }
    return result;
}

QString CountryList::format(const CountryEntry& entry, const QString& templateText)
{
    QString text = templateText;
    text.replace(QStringLiteral("$CN$"), entry.name);
    text.replace(QStringLiteral("$CC$"), entry.isoCode);
    // This leaves "$CP+$" alone, because there the plus stands before the closing dollar sign.
    text.replace(QStringLiteral("$CP$"), entry.callingCode);
    text.replace(QStringLiteral("$CP+$"), QLatin1Char('+') + entry.callingCode);
    return text;
}

QStringList CountryList::formattedListOfCountres(const QString& templateText)
{
    QStringList list;
    for (const CountryEntry& entry : entries())
        list.append(format(entry, templateText));
    return list;
}

} // namespace calling
