/*
 * Turns a message into a row of text labels and emoticon pictures inside a host widget.
 * layOutPreviewWords splits the text at spaces, lets TextTransformer divide each word by the
 * keyboard's codes and hands the pieces to a WordRow, whose x carries the position from one piece
 * to the next. holdsEmoticon runs the same conversion over the whole text but builds no widgets.
 */
#include "messaging/ui/PreviewWords.h"

#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/TextTransformer.h"
#include "widgets/ImageView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSet>

namespace messaging {

namespace {

QSet<QString> knownCodes()
{
    const QStringList order = EmoKeyboard::emotsArray();
    return QSet<QString>(order.begin(), order.end());
}

QLabel* wordLabel(const QString& text, QWidget* host, const QFont& font, const QWidget* look)
{
    auto* label = new QLabel(host);
    // Message text is shown literally; with automatic detection, markup in it could be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(look ? look->font() : font);
    if (look)
        label->setPalette(look->palette());
    return label;
}

// The row being laid out: each piece goes right of the last one, a label cut at the limit.
struct WordRow {
    WordRow(QWidget* host, const QFont& font, const QWidget* look, int limit, int side)
        : host(host)
        , font(font)
        , look(look)
        , pictures(EmoKeyboard::emotsDict())
        , metrics(look ? look->font() : font)
        , limit(limit)
        , side(side)
    {
    }

    QWidget* host;
    // Held by reference, so the row must not outlive the font passed to layOutPreviewWords.
    const QFont& font;
    const QWidget* look;
    const QMap<QString, QImage> pictures;
    // Measures with the font the labels really get, or their widths would not fit their text.
    const QFontMetrics metrics;
    int limit;
    int side;
    int x = 0;
    QList<QWidget*> views;

    void place(const TextPiece& piece)
    {
        QWidget* view = nullptr;
        int w = 0;
        if (piece.kind == TextPiece::Image) {
            view = new widgets::ImageView(pictures.value(piece.text), host);
            view->setProperty("emoticon", piece.text);
            w = side;
        } else {
            w = metrics.horizontalAdvance(piece.text);
            view = cutLabel(piece.text, &w);
        }
        view->setGeometry(x, 0, w, side + 4);
        view->show();
        views << view;
        // A label is followed by one space's width, a picture by a single pixel: with a 4 pixel
        // space, a 30 pixel label moves x by 34 and a 16 pixel picture by 17.
        x += w + 1 + (piece.kind == TextPiece::Label ? metrics.horizontalAdvance(QLatin1Char(' ')) - 1 : 0);
    }

    // A label too wide for what is left of the row takes the rest of it, elided.
    QLabel* cutLabel(const QString& text, int* w) const
    {
        auto* label = wordLabel(text, host, font, look);
        // Needs x to be at most limit, which layOutPreviewWords checks before placing a piece;
        // otherwise the width would be negative.
        if (x + *w > limit) {
            *w = limit - x;
            label->setText(metrics.elidedText(text, Qt::ElideNone, *w) == text
                               ? text
                               : metrics.elidedText(text, Qt::ElideRight, *w));
        }
        return label;
    }
};

} // namespace

bool holdsEmoticon(const QString& text)
{
    const QSet<QString> codes = knownCodes();
    for (const TextPiece& piece : TextTransformer::convertToRich(text, codes))
        if (piece.kind == TextPiece::Image)
            return true;
    return false;
}

QList<QWidget*> layOutPreviewWords(const QString& text, QWidget* host, const QFont& font, int limit, int side,
                                   const QWidget* look)
{
    const QSet<QString> codes = knownCodes();
    WordRow row(host, font, look, limit, side);
    for (const QString& word : text.split(QLatin1Char(' '), Qt::KeepEmptyParts))
        for (const TextPiece& piece : TextTransformer::convertToRich(word, codes)) {
            // Double spaces produce empty words; skipping them keeps empty labels from widening
            // the gap.
            if (piece.kind == TextPiece::Label && piece.text.isEmpty())
                continue;
            if (row.x > limit)
                return row.views;
            row.place(piece);
        }
    return row.views;
}

} // namespace messaging
