#pragma once
// A button whose image and title areas come from one content rectangle set by its owner; it
// keeps its own per-state titles and a second set of backgrounds that button mode switches to.
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QRectF>

namespace widgets {

class ActivityIndicator;

class PushButton : public QPushButton {
    Q_OBJECT
public:
    // The platform's control states, and the two pseudo-states of the button-mode backgrounds.
    enum State { Normal = 0, Highlighted = 1, Selected = 4, ButtonModeNormal = 65534, ButtonModePressed = 65535 };

    explicit PushButton(QWidget* parent = nullptr);
    explicit PushButton(const QRect& frame, QWidget* parent = nullptr);
    ~PushButton() override;

    QRectF contentRect() const { return contentRect_; }
    void setContentRect(const QRectF& rect);
    QRectF contentRectForBounds(const QRectF& bounds) const;
    QRectF imageRectForContentRect(const QRectF& content) const;
    QRectF titleRectForContentRect(const QRectF& content) const;

    void setTitle(const QString& title, int state);
    void setBackgroundImage(const QImage& image, int state);
    void setImage(const QImage& image, int state);
    void startButtonMode(int mode);
    int mode() const { return mode_; }

    void initActivityIndicator();
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }

    // What the button shows for a state (what the platform button holds).
    QString title(int state) const { return shownTitles_.value(state); }
    QImage backgroundImage(int state) const { return shownBackgrounds_.value(state); }
    // The titles and backgrounds the button keeps: titles 0 normal, 1 selected, 2 highlighted;
    // backgrounds 0 normal, 1 pressed, 2 button-mode normal, 3 button-mode pressed.
    QString keptTitle(int index) const { return titles_[index]; }
    QImage keptBackground(int index) const { return backgrounds_[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp();
    int currentState() const;
    void applyBackgrounds(int normalIndex, int pressedIndex);

    QRectF contentRect_;
    int mode_ = 0;
    QImage backgrounds_[4];
    QString titles_[3];
    QHash<int, QString> shownTitles_;
    QHash<int, QImage> shownBackgrounds_;
    QHash<int, QImage> images_;
    ActivityIndicator* activityIndicator_ = nullptr;
};

} // namespace widgets
