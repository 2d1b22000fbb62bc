/*
 * Serves interface texts from a JSON resource through Qt's translation system. Creating the
 * application object installs one translator, and lookups, direct or through translate(), read the
 * same table, loaded on first use. A failed load leaves that table empty for the rest of the run.
 */
#include "widgets/StringTable.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace widgets {

namespace {

const QString TableFile = QStringLiteral(":/strings/en.json");

QHash<QString, QString> loadTable()
{
    QHash<QString, QString> texts;
    QFile file(TableFile);
    if (!file.open(QIODevice::ReadOnly)) {
        LOGE("The string table %@ is missing; screens show their keys", TableFile);
        return texts;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        LOGE("The string table %@ is not a JSON object: %@", TableFile, error.errorString());
        return texts;
    }
    const QJsonObject entries = document.object();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // An entry of another type is logged and left out, without losing the rest.
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
        else
            LOGE("The string table's entry %@ is not a text", it.key());
    }
    return texts;
}

// Installed when the application object starts, so that screens built before any explicit call
// already read the table.
void installAtStart() { StringTable::install(); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAtStart)

StringTable::StringTable(QObject* parent)
    : QTranslator(parent)
{
}

const QHash<QString, QString>& StringTable::table()
{
    static const QHash<QString, QString> texts = loadTable();
    return texts;
}

void StringTable::install()
{
    // The application owns the translator and deletes it; the QPointer then turns null, so a later
    // application object gets a new one.
    static QPointer<StringTable> installed;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || installed)
        return;
    installed = new StringTable(application);
    QCoreApplication::installTranslator(installed);
}

// An unknown key gives a null string here, not the key itself.
QString StringTable::text(const QString& key) { return table().value(key); }

bool StringTable::contains(const QString& key) { return table().contains(key); }

QStringList StringTable::keys() { return table().keys(); }

// The base class judges by its own loaded translation data, which is not used here.
bool StringTable::isEmpty() const { return table().isEmpty(); }

QString StringTable::translate(const char* context, const char* sourceText, const char*, int) const
{
    // A null result makes Qt ask the next translator and finally show the source text, so other
    // contexts are unaffected and a missing key appears as itself.
    if (!sourceText || qstrcmp(context, "Localizable") != 0)
        return QString();
    return table().value(QString::fromUtf8(sourceText));
}

} // namespace widgets
