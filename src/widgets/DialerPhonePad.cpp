/*
 * Specialises the phone pad with dialler images and a dialler grid. Both constructors end in the
 * same set-up, which drops the images held so far, loads its own and picks the grid for the
 * device.
 */
#include "widgets/DialerPhonePad.h"

#include "widgets/KitImages.h"
#include "widgets/ShellEnvironment.h"

namespace widgets {

DialerPhonePad::DialerPhonePad(QWidget* parent)
    : PhonePad(parent)
{
    setUpDialer();
}

DialerPhonePad::DialerPhonePad(const QRect& frame, QWidget* parent)
    : PhonePad(frame, parent)
{
    setUpDialer();
}

void DialerPhonePad::setUpDialer()
{
    // The base constructor ran before this class's images were reachable: load ours now.
    dropImages();
    // Called only to fill the caches; the returned images are not needed here.
    keypadImage();
    pressedImage();
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(true);
    // Each tablet figure is exactly twice the phone one.
    if (Environment::isTablet())
        setGrid({138, 136, 136, 214, 210, 216});
    else
        setGrid({69, 68, 68, 107, 105, 108});
}

QImage DialerPhonePad::keypadImage()
{
    // Loaded on first use and then kept; a null result is tried again on the next call.
    if (keypadImage_.isNull())
        keypadImage_ = forIdiom(KitImages::dialerPadAtRest());
    return keypadImage_;
}

QImage DialerPhonePad::pressedImage()
{
    if (pressedImage_.isNull())
        pressedImage_ = forIdiom(KitImages::named(QStringLiteral("dialerkeypad_pressed.png")));
    return pressedImage_;
}

} // namespace widgets
