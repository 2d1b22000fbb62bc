#pragma once
// A bottom bar with one large button, and the ready-made set-ups for ending a call and for
// answering a waiting call.
#include "widgets/BottomBar.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>

namespace widgets {

class BottomButtonBar : public BottomBar {
    Q_OBJECT
public:
    using BottomBar::BottomBar;

    // A plain button: centred content, bold title, grey when highlighted, optional image, and the
    // two backgrounds stretched from a left cap of 12 points.
    static QPushButton* createButton(const QString& title, const QImage& image, const QRect& frame,
                                     const QImage& background, const QImage& backgroundPressed);
    // The background a created button shows in a state (false: normal, true: highlighted).
    static QImage createdButtonBackground(const QPushButton* button, bool pressed);

    void initForEndCall();
    virtual void initForIncomingCallWaiting();

    QPushButton* button() const { return button_; }
    // Takes the button; the previous one goes away.
    void setButton(QPushButton* button);
    QString smallTitle() const { return smallTitle_; }
    void setSmallTitle(const QString& title) { smallTitle_ = title; }
    QString bigTitle() const { return bigTitle_; }
    void setBigTitle(const QString& title) { bigTitle_ = title; }

protected:
    // Gives the first button the title and width that fit beside a second button, or alone.
    void refitFirstButton(bool besideAnother, int aloneWidth);
    static void replace(QPointer<QPushButton>& slot, QPushButton* button, const QRect& frame, QWidget* parent);

private:
    QPointer<QPushButton> button_;
    QString smallTitle_;
    QString bigTitle_;
};

} // namespace widgets
