#pragma once
// A key of a telephone key pad: its character large, the letters that belong to it small below,
// lit while held. It only displays; the screen that owns it decides what a press does.
#include <QColor>
#include <QPushButton>

class QLabel;

namespace calling_ui {

class SquareDialpadButton : public QPushButton {
    Q_OBJECT
public:
    explicit SquareDialpadButton(QWidget* parent = nullptr);
    SquareDialpadButton(const QRect& frame, QWidget* parent = nullptr);

    // The first character is the key's, the rest its letters ("2ABC", "0+-"); an empty text
    // shows nothing.
    void setLetters(const QString& letters);
    QString letters() const { return letters_; }
    // The character the key types; none without letters.
    // Moves and sizes the key; its labels follow at once.
    void setFrame(const QRect& frame);
    QChar keyCharacter() const { return letters_.isEmpty() ? QChar() : letters_.front(); }

    // Marked as the last key pressed of its pad.
    void setMarked(bool marked);
    // The colour of the character and its letters (white, for the dial pad's dark ground).
    void setInk(const QColor& ink);
    bool isMarked() const { return marked_; }

    QLabel* bigLetter() const { return bigLetter_; }
    QLabel* bottomLetters() const { return bottomLetters_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createSubviews();
    void setupSizes();

    QLabel* bigLetter_ = nullptr;
    QLabel* bottomLetters_ = nullptr;
    QString letters_;
    bool marked_ = false;
};

} // namespace calling_ui
