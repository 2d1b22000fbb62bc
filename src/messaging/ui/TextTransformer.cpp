/*
 * Cuts message text into pieces and turns the pieces into widgets or into spoken words, so that
 * screen and screen reader split a text alike. The overloads taking only text or codes decide the
 * pieces and touch no widgets. Those taking a data map build the labels and pictures from them,
 * and transform chooses between these by purpose. The known codes and their pictures come from
 * EmoKeyboard.
 */
#include "messaging/ui/TextTransformer.h"

#include "core/Transform.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/Keys.h"
#include "widgets/HttpLinkLabel.h"

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>

namespace messaging {

namespace {

// The platform's link colour, when the data names none.
const QColor kLinkColor(0x00, 0x66, 0xcc);

// A missing key arrives here as an invalid variant and a value that is no colour converts to an
// invalid QColor; both give the fallback.
QColor colorOf(const QVariant& value, const QColor& fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    const QColor color = value.value<QColor>();
    return color.isValid() ? color : fallback;
}

} // namespace

void TextTransformer::registerAsTransformer()
{
    // One shared instance serves both purposes, since it holds no state and transform tells them
    // apart by the purpose it is given.
    const auto transformer = std::make_shared<TextTransformer>();
    core::Transform::registerTransformer(transformer, messaging::kTxtTransfRich);
    core::Transform::registerTransformer(transformer, messaging::kTxtTransfLabel);
}

void TextTransformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(messaging::kTxtTransfRich);
    core::Transform::unregisterTransformerForPurpouse(messaging::kTxtTransfLabel);
}

TextPiece TextTransformer::convertToLabel(const QString& text)
{
    // Only the beginning counts, whatever its case: a link further into the text leaves the whole
    // text an ordinary label.
    const bool link = text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    return {TextPiece::Label, text, link};
}

// Cuts at the first brace pair, then goes on with what follows it. With "{smile}" known,
// "hi{smile}!" gives the label "hi", the image "{smile}" and the label "!".
QList<TextPiece> TextTransformer::convertToRich(const QString& text, const QSet<QString>& emoticonCodes)
{
    QList<TextPiece> pieces;
    QString rest = text;
    while (!rest.isEmpty()) {
        const qsizetype open = rest.indexOf(QLatin1Char('{'));
        const qsizetype close = rest.indexOf(QLatin1Char('}'));
        // Without a complete pair in order the cutting ends, and all that is left becomes one
        // label.
        if (open < 0 || close < 0 || close < open)
            break;
        const QString token = rest.mid(open, close - open + 1);
        if (open > 0)
            pieces << convertToLabel(rest.left(open));
        // An unknown code keeps its braces and becomes a label of its own, not joined to its
        // neighbours.
        if (emoticonCodes.contains(token))
            pieces << TextPiece{TextPiece::Image, token, false};
        else
            pieces << convertToLabel(token);
        rest = rest.mid(close + 1);
    }
    // Added even when empty, so the result has at least one piece: "{smile}" alone gives an image
    // and an empty label.
    pieces << convertToLabel(rest);
    return pieces;
}

QString TextTransformer::spokenText(const QString& text, const QSet<QString>& emoticonCodes)
{
    // A name is a word of its own: "{wink}{smile}" is read as two words, not as "winksmile".
    QString spoken;
    bool afterName = false;
    for (const TextPiece& piece : convertToRich(text, emoticonCodes)) {
        const bool name = piece.kind == TextPiece::Image;
        // The empty test has to come first, because front() needs a character. A space goes in
        // only beside a name and only where neither side has one: "hi{smile}!" is read "hi smile
        // !".
        if (!piece.text.isEmpty() && !spoken.isEmpty() && !spoken.back().isSpace() && !piece.text.front().isSpace()
            && (name || afterName))
            spoken += QLatin1Char(' ');
        spoken += name ? spokenName(piece.text) : piece.text;
        afterName = name;
    }
    return spoken;
}

QString TextTransformer::spokenText(const QString& text)
{
    const QStringList order = EmoKeyboard::emotsArray();
    return spokenText(text, QSet<QString>(order.begin(), order.end()));
}

// Drops the first and last character unchecked, so the code must come with both braces: "{smile}"
// has 7 characters, and the 5 from index 1 are "smile".
QString TextTransformer::spokenName(const QString& code) { return code.mid(1, code.size() - 2); }

QLabel* TextTransformer::convertToLabel(const QString& text, const QVariantMap& data)
{
    const TextPiece piece = convertToLabel(text);
    QLabel* label = nullptr;
    QColor color;
    if (piece.link) {
        label = new widgets::HttpLinkLabel;
        color = colorOf(data.value(QStringLiteral("fontLinkColor")), kLinkColor);
    } else {
        label = new QLabel;
        color = colorOf(data.value(QStringLiteral("fontColor")), Qt::black);
    }
    QFont font = QApplication::font("QLabel");
    // A missing or unreadable size converts to 0 and keeps the application's label font.
    if (const double size = data.value(QStringLiteral("fontSize")).toDouble(); size > 0)
        font.setPointSizeF(size);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::HighlightedText, colorOf(data.value(QStringLiteral("fontHighColor")), Qt::white));
    const QColor background = colorOf(data.value(QStringLiteral("labelBkgColor")), Qt::transparent);
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
    // With no background given, the transparent fallback has alpha 0, so the label paints no
    // ground and its parent shows through.
    label->setAutoFillBackground(background.alpha() > 0);
    // Any number of lines but one wraps; one line, or a break mode that cuts, keeps the text whole.
    const int lines = data.value(QStringLiteral("numOfLines")).toInt();
    const int breakMode = data.value(QStringLiteral("lineBrMode")).toInt();
    // Missing options count as 0, so a label without them wraps.
    label->setWordWrap(lines != 1 && breakMode <= 1);
    label->setProperty("numOfLines", lines);
    label->setProperty("lineBrMode", breakMode);
    // Keeps markup typed into a message as plain characters; QLabel's default format would guess
    // and might render it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QList<QWidget*> TextTransformer::convertToRich(const QString& text, const QVariantMap& data)
{
    const QMap<QString, QImage> pictures = EmoKeyboard::emotsDict();
    const QStringList order = EmoKeyboard::emotsArray();
    const QSet<QString> codes(order.begin(), order.end());
    QList<QWidget*> views;
    for (const TextPiece& piece : convertToRich(text, codes)) {
        if (piece.kind == TextPiece::Label) {
            views << convertToLabel(piece.text, data);
            continue;
        }
        auto* image = new QLabel;
        image->setPixmap(QPixmap::fromImage(pictures.value(piece.text)));
        // A pixmap carries no text, so the code stays readable on the label through this property.
        image->setProperty("emoticon", piece.text);
        views << image;
    }
    return views;
}

QVariant TextTransformer::transform(const QVariant& value, const QString& purpose, const QVariant& data)
{
    const QString text = value.toString();
    const QVariantMap options = data.toMap();
    // Stored as QWidget*, the same type as the entries of the rich list. A variant does not delete
    // the widget it points to, so dropping the result unread leaks it.
    if (purpose == kTextToLabel)
        return QVariant::fromValue<QWidget*>(convertToLabel(text, options));
    if (purpose == kTextToRich) {
        QVariantList views;
        for (QWidget* view : convertToRich(text, options))
            views << QVariant::fromValue(view);
        return views;
    }
    // Any other purpose gives an invalid variant.
    return {};
}

} // namespace messaging
