#pragma once
// The phone pad of the dialler screen: a larger grid and its own images, drawn opaque.
#include "widgets/PhonePad.h"

namespace widgets {

class DialerPhonePad : public PhonePad {
    Q_OBJECT
public:
    explicit DialerPhonePad(QWidget* parent = nullptr);
    explicit DialerPhonePad(const QRect& frame, QWidget* parent = nullptr);

    QImage keypadImage() override;
    QImage pressedImage() override;

private:
    void setUpDialer();
};

} // namespace widgets
