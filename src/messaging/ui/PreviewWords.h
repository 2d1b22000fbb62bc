#pragma once
// One row of a message's words as a conversations list previews it: the emoticon codes the
// emoticon keyboard knows as their pictures, the words around them as plain labels, cut at a
// width. The conversation's row and the group chat's row show their latest message so.
#include <QList>

class QFont;
class QString;
class QWidget;

namespace messaging {

// The views, children of `host` from its left edge in text order; a picture is `side` pixels
// square. With `look` the labels take its font and colours, else `font`.
QList<QWidget*> layOutPreviewWords(const QString& text, QWidget* host, const QFont& font, int limit, int side,
                                   const QWidget* look = nullptr);

// Whether the text holds a code the emoticon keyboard draws as a picture.
bool holdsEmoticon(const QString& text);

} // namespace messaging
