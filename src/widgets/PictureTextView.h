#pragma once
// A plain text view that draws chosen codes of its text as small pictures (a messenger's
// emoticons) while the text it gives back keeps the codes: a code that is typed, pasted, set or
// inserted shows as its picture, one backspace removes a picture, and copying or dragging carries
// the codes, so nothing of the text is lost on its way out.
#include <QImage>
#include <QMap>
#include <QPlainTextEdit>
#include <QTextObjectInterface>
#include <functional>

namespace widgets {

class PictureTextView : public QPlainTextEdit, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit PictureTextView(QWidget* parent = nullptr);
    ~PictureTextView() override;

    // The codes to draw and their pictures; a code whose picture is null stays text.
    void setPictures(const QMap<QString, QImage>& pictures);
    // The text with every picture written as its code.
    QString text() const;
    // The same for the document's positions [start, end).
    QString text(int start, int end) const;
    // Whether some code of the text shows as a picture.
    bool showsPictures() const;
    // The text as the view measures it for its height: each picture as one wide letter.
    QString measuredText() const;
    // Inserts at the caret, in one edit with the pictures it brings, so that one undo takes both.
    void insertText(const QString& text);

    // The width of a picture among letters of `font`, for what must make room for one.
    static qreal pictureWidth(const QFont& font);

    // QTextObjectInterface: a picture stands on the line's baseline as high as the letters, its
    // square reaching down to the descenders, so a line with pictures keeps the height of one
    // without.
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void showPictures();
    // The text of [start, end) with each picture as its code, or as `stand-in` when one is given.
    QString written(int start, int end, const QString& standIn) const;
    // Whether typing `text` may complete a code.
    bool closesCode(const QString& text) const;
    void inOneEdit(const std::function<void()>& edit);

    QString closingCharacters_;
    QMap<QString, QImage> pictures_;
    bool showing_ = false;
};

} // namespace widgets
