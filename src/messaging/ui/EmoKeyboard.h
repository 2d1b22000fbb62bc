#pragma once
// The emoticon tables of the message screens, read once from the bundle's "emo.plist": the
// codes in braces that message texts carry, in keyboard order, and their pictures. Without the
// file both are empty and no code is recognised.
#include <QImage>
#include <QMap>
#include <QStringList>

namespace messaging {

class EmoKeyboard {
public:
    EmoKeyboard() = delete;
    static void initialize_emojiIcons();
    static void destroy_emojiIcons();
    // The tables of another file, for builds and tests that bring their own.
    static void loadTables(const QString& path);

    static QStringList emotsArray();
    static QMap<QString, QImage> emotsDict();
    static QStringList emojiArray();
    static QMap<QString, QString> emojiDict();
};

} // namespace messaging
