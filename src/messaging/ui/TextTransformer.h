#pragma once
// Message texts as views, asked for by purpose: "txtTransf.label" makes one label (a link label
// when the text begins "http:" or "www."), "txtTransf.rich" cuts a word at the emoticon codes
// in braces into labels and emoticon pictures. The views come without a parent: the caller
// owns them.
#include "core/Transformer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QLabel;
class QWidget;

namespace messaging {

inline const QString kTextToLabel = QStringLiteral("txtTransf.label");
inline const QString kTextToRich = QStringLiteral("txtTransf.rich");

// One piece of a cut text: a label, or the code of an emoticon picture.
struct TextPiece {
    enum Kind { Label, Image };
    Kind kind = Label;
    QString text;
    bool link = false;
    bool operator==(const TextPiece&) const = default;
};

class TextTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static void registerAsTransformer();
    static void unregisterAsTransformer();

    static TextPiece convertToLabel(const QString& text);
    static QList<TextPiece> convertToRich(const QString& text, const QSet<QString>& emoticonCodes);
    // The text as a screen reader says it, where the screen draws emoticon pictures: each known
    // code by its name ("{smile}" as "smile"), any other text in braces as written. Without codes,
    // the emoticon keyboard's.
    static QString spokenText(const QString& text, const QSet<QString>& emoticonCodes);
    static QString spokenText(const QString& text);
    // An emoticon code as a screen reader says it: its name, "{smile}" as "smile".
    static QString spokenName(const QString& code);

    // The label of "txtTransf.label", styled from {"fontSize", "fontColor", "fontHighColor",
    // "numOfLines", "lineBrMode", "labelBkgColor", "fontLinkColor"}.
    static QLabel* convertToLabel(const QString& text, const QVariantMap& data);
    // The views of "txtTransf.rich" in text order, each label styled as above.
    static QList<QWidget*> convertToRich(const QString& text, const QVariantMap& data);

    QVariant transform(const QVariant& value, const QString& purpose) override { return transform(value, purpose, {}); }
    // A QWidget* for "txtTransf.label", a list of them for "txtTransf.rich".
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;
};

} // namespace messaging
