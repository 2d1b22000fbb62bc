#pragma once
// A twelve-key telephone pad drawn from two images (at rest, every key pressed); the pressed key
// is cut from the second image. Holding "0" for half a second turns it into "+". It takes typed
// digits too; Enter asks for a call through callRequested().
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QTimer;

namespace widgets {

class PhonePad;

// Every operation is optional.
class PhonePadDelegate {
public:
    virtual ~PhonePadDelegate() = default;
    virtual void phonePadAppendString(PhonePad*, const QString&) {}
    virtual void phonePadReplaceLastDigitWithString(PhonePad*, const QString&) {}
    virtual void phonePadKeyDown(PhonePad*, QChar) {}
    virtual void phonePadKeyUp(PhonePad*, QChar) {}
};

class PhonePad : public QWidget {
    Q_OBJECT
public:
    explicit PhonePad(QWidget* parent = nullptr);
    explicit PhonePad(const QRect& frame, QWidget* parent = nullptr);
    ~PhonePad() override;

    static QString keyString(int key);
    static QChar keyCharacter(int key);
    // "dtmf-%c.wav", the key "*" using the letter s.
    static QString toneFileName(int key);
    // The hold replacement of step 1 to 4, or a null string.
    static QString holdReplacement(int key, int step);

    virtual QImage keypadImage();
    virtual QImage pressedImage();

    // Key 1 to 12 under a point of the view, 0 for none.
    int keyForPoint(const QPointF& point);
    // The key's rectangle in the coordinates of the pad image; zero above 12.
    QRectF rectForKey(int key) const;

    void handleKeyDown(const QPointF& point);
    // A key pressed by number (1 to 12), as a tap on it would.
    void pressKey(int key);
    void handleKeyUp();
    void cancelTracking();
    void handleKeyPressAndHold();
    void handleKeyPressAndHold2();
    void handleKeyPressAndHold3();
    void handleKeyPressAndHold4();

    void playSoundForKey(int key);
    void setNeedsDisplayForKey(int key);
    void setPlaysSounds(bool plays) { soundsActivated_ = plays; }
    bool playsSounds() const { return soundsActivated_; }

    void showBackground();
    void hideBackground();

    PhonePadDelegate* delegate() const { return delegate_; }
    void setDelegate(PhonePadDelegate* delegate) { delegate_ = delegate; }

    int downKey() const { return downKey_; }
    // Where the image at rest is drawn, in view coordinates.
    QPointF imageOrigin();
    // The part of the pressed image drawn for the down key, in the image's pixels.
    QRect pressedCropRect();
    // The key (1 to 12) a typed character stands for, 0 for none.
    static int keyForCharacter(QChar character);

signals:
    // Enter or Return on the pad: the screen that owns it places the call.
    void callRequested();

protected:
    struct Grid {
        double topHeight, midHeight, bottomHeight, leftWidth, midWidth, rightWidth;
    };
    void setGrid(const Grid& grid) { grid_ = grid; }
    void dropImages();
    // Our drawings are made at the phone's size; the tablet grid is twice as large.
    static QImage forIdiom(const QImage& image);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    QImage keypadImage_;
    QImage pressedImage_;

private:
    void setUp();
    void replaceLastDigit(int step);

    PhonePadDelegate* delegate_ = nullptr;
    int downKey_ = 0;
    Grid grid_{};
    bool soundsActivated_ = false;
    QTimer* holdTimer_ = nullptr;
};

} // namespace widgets
