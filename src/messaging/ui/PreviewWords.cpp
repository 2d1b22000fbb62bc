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
    for (const QString& word : text.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        for (const TextPiece& piece : TextTransformer::convertToRich(word, codes)) {
            if (piece.kind == TextPiece::Label && piece.text.isEmpty())
                continue;
            if (x > limit)
                return views;
            QWidget* view = nullptr;
            int w = 0;
            if (piece.kind == TextPiece::Image) {
                view = new widgets::ImageView(pictures.value(piece.text), host);
                view->setProperty("emoticon", piece.text);
                w = side;
            } else {
                auto* label = wordLabel(piece.text, host, font, look);
                w = metrics.horizontalAdvance(piece.text);
                if (x + w > limit) {
                    w = limit - x;
                    label->setText(metrics.elidedText(piece.text, Qt::ElideNone, w) == piece.text
                                       ? piece.text
                                       : metrics.elidedText(piece.text, Qt::ElideRight, w));
                }
                view = label;
            }
            view->setGeometry(x, 0, w, side + 4);
            view->show();
            views << view;
            x += w + 1 + (piece.kind == TextPiece::Label ? metrics.horizontalAdvance(QLatin1Char(' ')) - 1 : 0);
        }
    }
    return views;
}

} // namespace messaging
