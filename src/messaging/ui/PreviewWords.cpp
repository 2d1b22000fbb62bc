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
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(look ? look->font() : font);
    if (look)
        label->setPalette(look->palette());
    return label;
}

const QString kEllipsis(QChar(0x2026));

// The word with an ellipsis in `room` pixels: whole when that fits, else cut before it.
QString withEllipsis(const QString& word, const QFontMetrics& metrics, int room)
{
    const QString marked = word + kEllipsis;
    if (metrics.horizontalAdvance(marked) <= room)
        return marked;
    const QString cut = metrics.elidedText(marked, Qt::ElideRight, room);
    return cut.isEmpty() ? kEllipsis : cut;
}

// A preview that leaves text out ends with an ellipsis inside the width: the last word carries
// it, or it follows the last picture; what leaves no room for it gives way.
void endWithEllipsis(QList<QWidget*>& views, QWidget* host, const QFont& font, const QWidget* look, int limit)
{
    const QFontMetrics metrics(look ? look->font() : font);
    const int dots = metrics.horizontalAdvance(kEllipsis);
    while (!views.isEmpty()) {
        QWidget* last = views.back();
        auto* label = qobject_cast<QLabel*>(last);
        const int room = label ? limit - last->x() : limit - (last->geometry().right() + 2);
        if (label && room >= dots) {
            label->setText(withEllipsis(label->text(), metrics, room));
            last->resize(room, last->height());
            return;
        }
        if (!label && room >= dots) {
            QLabel* mark = wordLabel(kEllipsis, host, font, look);
            mark->setGeometry(limit - room, 0, dots, last->height());
            mark->show();
            views << mark;
            return;
        }
        views.removeLast();
        delete last;
    }
}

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
    const QMap<QString, QImage> pictures = EmoKeyboard::emotsDict();
    const QFontMetrics metrics(look ? look->font() : font);
    QList<QWidget*> views;
    int x = 0;
    bool cut = false;
    const QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < words.size() && !cut; ++i) {
        const QList<TextPiece> pieces = TextTransformer::convertToRich(words[i], codes);
        for (qsizetype p = 0; p < pieces.size() && !cut; ++p) {
            const TextPiece& piece = pieces[p];
            if (piece.kind == TextPiece::Label && piece.text.isEmpty())
                continue;
            if (x > limit) {
                cut = true;
                break;
            }
            QWidget* view = nullptr;
            int w = 0;
            if (piece.kind == TextPiece::Image) {
                view = new widgets::ImageView(pictures.value(piece.text), host);
                view->setProperty("emoticon", piece.text);
                w = side;
            } else {
                view = wordLabel(piece.text, host, font, look);
                w = metrics.horizontalAdvance(piece.text);
                // The word that crosses the width is the last one shown.
                if (x + w > limit) {
                    w = limit - x;
                    cut = true;
                }
            }
            view->setGeometry(x, 0, w, side + 4);
            view->show();
            views << view;
            x += w + 1 + (piece.kind == TextPiece::Label ? metrics.horizontalAdvance(QLatin1Char(' ')) - 1 : 0);
        }
    }
    if (cut)
        endWithEllipsis(views, host, font, look, limit);
    return views;
}

} // namespace messaging
