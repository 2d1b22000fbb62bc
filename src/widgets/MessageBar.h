#pragma once
// The input bar of a message composer: a text view with a send and an emoticon button on a
// square stripe.
#include <QWidget>

class QPlainTextEdit;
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
    QPlainTextEdit* textView() const { return textView_; }
    void setTextView(QPlainTextEdit* view) { textView_ = view; }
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
    QPlainTextEdit* textView_ = nullptr;
    ImageView* textFieldBackground_ = nullptr;
    SquareStripe* squareStripe_ = nullptr;
};

} // namespace widgets
