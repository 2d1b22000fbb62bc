#include "messaging/ui/EmoKeyboard.h"

#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace messaging {

namespace {

struct Tables {
    QStringList emotsOrder;
    QMap<QString, QImage> emots;
    QStringList emojiOrder;
    QMap<QString, QString> emoji;
};

QMutex lock;
Tables tables;

QStringList stringsOf(const QVariant& list)
{
    QStringList out;
    for (const QVariant& item : list.toList())
        if (item.typeId() == QMetaType::QString)
            out << item.toString();
    return out;
}

} // namespace

void EmoKeyboard::initialize_emojiIcons()
{
    loadTables(QDir(platform::Bundle::resourcesPath()).filePath(QStringLiteral("emo.plist")));
}

void EmoKeyboard::destroy_emojiIcons()
{
    QMutexLocker guard(&lock);
    tables = {};
}

void EmoKeyboard::loadTables(const QString& path)
{
    Tables loaded;
    if (QFileInfo::exists(path)) {
        QString error;
        const QVariantMap root = platform::PropertyList::read(path, &error).toMap();
        if (!error.isEmpty())
            LOGE("Emoticons: %@ is not read: %@", path, error);
        const QVariantMap emoji = root.value(QStringLiteral("Emoji")).toMap();
        const QVariantMap symbols = emoji.value(QStringLiteral("Symbols")).toMap();
        for (auto it = symbols.begin(); it != symbols.end(); ++it)
            loaded.emoji.insert(it.key(), it.value().toString());
        loaded.emojiOrder = stringsOf(emoji.value(QStringLiteral("Sorted")));
        const QVariantMap emoticons = root.value(QStringLiteral("Emoticons")).toMap();
        const QVariantMap pictures = emoticons.value(QStringLiteral("Symbols")).toMap();
        const QDir folder = QFileInfo(path).dir();
        for (auto it = pictures.begin(); it != pictures.end(); ++it) {
            // A code is one "{...}" with no brace inside: anything else could never be found in a text.
            const QString code = it.key();
            if (code.size() < 2 || !code.startsWith(QLatin1Char('{')) || !code.endsWith(QLatin1Char('}'))
                || code.mid(1, code.size() - 2).contains(QLatin1Char('{'))
                || code.mid(1, code.size() - 2).contains(QLatin1Char('}'))) {
                LOGW("Emoticons: %@ is not a code in braces, left out", code);
                continue;
            }
            const QString name = QStringLiteral("emo_blue_") + it.value().toString();
            QImage picture(folder.filePath(name + QStringLiteral(".png")));
            if (picture.isNull())
                LOGW("Emoticons: no picture %@ for %@", name, code);
            loaded.emots.insert(code, picture);
        }
        for (const QString& code : stringsOf(emoticons.value(QStringLiteral("Sorted"))))
            if (loaded.emots.contains(code))
                loaded.emotsOrder << code;
    }
    QMutexLocker guard(&lock);
    tables = std::move(loaded);
}

QStringList EmoKeyboard::emotsArray()
{
    QMutexLocker guard(&lock);
    return tables.emotsOrder;
}

QMap<QString, QImage> EmoKeyboard::emotsDict()
{
    QMutexLocker guard(&lock);
    return tables.emots;
}

QStringList EmoKeyboard::emojiArray()
{
    QMutexLocker guard(&lock);
    return tables.emojiOrder;
}

QMap<QString, QString> EmoKeyboard::emojiDict()
{
    QMutexLocker guard(&lock);
    return tables.emoji;
}

} // namespace messaging
