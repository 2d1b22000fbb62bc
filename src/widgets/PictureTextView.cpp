#include "widgets/PictureTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <climits>

namespace widgets {

namespace {

constexpr int kPictureObject = QTextFormat::UserObject + 1;
constexpr int kCodeProperty = QTextFormat::UserProperty + 1;

// A character as QTextDocument::toPlainText gives it: line and paragraph breaks as "\n", a
// non-breaking space as a space.
QChar plainCharacter(QChar c)
{
    switch (c.unicode()) {
    case QChar::Nbsp: return QLatin1Char(' ');
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case 0xfdd0:
    case 0xfdd1: return QLatin1Char('\n');
    default: return c;
    }
}

bool isPicture(const QTextFragment& fragment) { return fragment.charFormat().objectType() == kPictureObject; }

// The fragment's characters inside [start, end), each picture as its code or the stand-in.
void appendWritten(QString& out, const QTextFragment& fragment, int start, int end, const QString& standIn)
{
    // Letters typed after a picture take its format without its object type, so only the
    // replacement character of a picture's fragment is a picture.
    const QString code = isPicture(fragment) ? fragment.charFormat().stringProperty(kCodeProperty) : QString();
    const QString piece = fragment.text();
    for (int i = 0; i < piece.size(); ++i) {
        const int at = fragment.position() + i;
        if (at < start || at >= end)
            continue;
        if (!code.isEmpty() && piece[i] == QChar::ObjectReplacementCharacter)
            out += standIn.isEmpty() ? code : standIn;
        else
            out += plainCharacter(piece[i]);
    }
}

} // namespace

PictureTextView::PictureTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    document()->documentLayout()->registerHandler(kPictureObject, this);
    connect(this, &QPlainTextEdit::textChanged, this, &PictureTextView::showPictures);
}

PictureTextView::~PictureTextView() = default;

void PictureTextView::setPictures(const QMap<QString, QImage>& pictures)
{
    pictures_ = pictures;
    closingCharacters_.clear();
    for (auto it = pictures_.cbegin(); it != pictures_.cend(); ++it)
        if (!it.key().isEmpty() && !closingCharacters_.contains(it.key().back()))
            closingCharacters_ += it.key().back();
    showPictures();
}

bool PictureTextView::closesCode(const QString& text) const
{
    for (const QChar c : text)
        if (closingCharacters_.contains(c))
            return true;
    return false;
}

// The pictures join the edit that brought their codes (showPictures), which must be an edit block
// for that: a plain insertion, as Qt makes for a key, cannot be joined.

void PictureTextView::insertText(const QString& text)
{
    QTextCursor cursor = textCursor();
    inOneEdit([&] { cursor.insertText(text); });
    setTextCursor(cursor);
}

void PictureTextView::inOneEdit(const std::function<void()>& edit)
{
    // Begun at the caret, where an undo of the edit leaves it.
    QTextCursor block = textCursor();
    block.beginEditBlock();
    edit();
    block.endEditBlock();
}

void PictureTextView::insertFromMimeData(const QMimeData* source)
{
    inOneEdit([&] { QPlainTextEdit::insertFromMimeData(source); });
}

void PictureTextView::keyPressEvent(QKeyEvent* event)
{
    // Only a key that may close a code is an edit of its own: the typing before it still undoes
    // as one.
    if (closesCode(event->text()))
        inOneEdit([&] { QPlainTextEdit::keyPressEvent(event); });
    else
        QPlainTextEdit::keyPressEvent(event);
}

void PictureTextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (closesCode(event->commitString()))
        inOneEdit([&] { QPlainTextEdit::inputMethodEvent(event); });
    else
        QPlainTextEdit::inputMethodEvent(event);
}

QString PictureTextView::text() const { return text(0, INT_MAX); }

QString PictureTextView::text(int start, int end) const { return written(start, end, QString()); }

QString PictureTextView::measuredText() const { return written(0, INT_MAX, QStringLiteral("M")); }

bool PictureTextView::showsPictures() const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (isPicture(it.fragment()) && it.fragment().text().contains(QChar::ObjectReplacementCharacter))
                return true;
    return false;
}

QString PictureTextView::written(int start, int end, const QString& standIn) const
{
    QString out;
    for (QTextBlock block = document()->begin(); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            appendWritten(out, it.fragment(), start, end, standIn);
        const int separator = block.position() + block.length() - 1;
        if (block.next().isValid() && separator >= start && separator < end)
            out += QLatin1Char('\n');
    }
    return out;
}

void PictureTextView::showPictures()
{
    if (showing_ || pictures_.isEmpty())
        return;
    const QString plain = document()->toPlainText();
    showing_ = true;
    // The pictures join the edit that brought their codes, so one undo takes both back; an undo
    // that left a code to be drawn again would otherwise undo nothing.
    QTextCursor edit = textCursor();
    bool editing = false;
    for (auto it = pictures_.cbegin(); it != pictures_.cend(); ++it) {
        if (it.key().isEmpty() || it.value().isNull() || !plain.contains(it.key()))
            continue;
        if (!editing) {
            edit.joinPreviousEditBlock();
            editing = true;
        }
        QTextCharFormat format;
        format.setObjectType(kPictureObject);
        format.setProperty(kCodeProperty, it.key());
        for (QTextCursor found = document()->find(it.key(), 0, QTextDocument::FindCaseSensitively); !found.isNull();
             found = document()->find(it.key(), found, QTextDocument::FindCaseSensitively))
            found.insertText(QString(QChar::ObjectReplacementCharacter), format);
    }
    if (editing)
        edit.endEditBlock();
    showing_ = false;
}

qreal PictureTextView::pictureWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent();
}

QSizeF PictureTextView::intrinsicSize(QTextDocument* document, int, const QTextFormat&)
{
    return {pictureWidth(document->defaultFont()), QFontMetricsF(document->defaultFont()).ascent()};
}

void PictureTextView::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    const QImage picture = pictures_.value(format.stringProperty(kCodeProperty));
    if (picture.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(rect.topLeft(), QSizeF(rect.width(), rect.width())), picture);
    painter->restore();
}

QMimeData* PictureTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(text(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

} // namespace widgets
