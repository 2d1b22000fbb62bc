#pragma once
// The input bar of a message composer: a text view, which can draw codes as pictures, with a send
// and an emoticon button on a square stripe.
#include "widgets/PictureTextView.h"

#include <QWidget>

class QPushButton;

namespace widgets {

class ImageView;
class SquareStripe;

class MessageBar : public QWidget {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent = nullptr);
    explicit MessageBar(const QRect& frame, QWidget* parent = nullptr);

    // Builds the content once; later calls change nothing.
    void loadFromNib();

    QWidget* mainView() const { return mainView_; }
    QPushButton* sendButton() const { return sendButton_; }
    void setSendButton(QPushButton* button) { sendButton_ = button; }
    QPushButton* emoButton() const { return emoButton_; }
    void setEmoButton(QPushButton* button) { emoButton_ = button; }
    PictureTextView* textView() const { return textView_; }
    void setTextView(PictureTextView* view) { textView_ = view; }
    ImageView* textFieldBackground() const { return textFieldBackground_; }
    void setTextFieldBackground(ImageView* view) { textFieldBackground_ = view; }
    SquareStripe* squareStripe() const { return squareStripe_; }
    void setSquareStripe(SquareStripe* stripe) { squareStripe_ = stripe; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QWidget* mainView_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* emoButton_ = nullptr;
    PictureTextView* textView_ = nullptr;
    ImageView* textFieldBackground_ = nullptr;
    SquareStripe* squareStripe_ = nullptr;
};

} // namespace widgets
