/*
 * Extends the two-button waiting-call bar with a "Video" button, then makes the bar taller and
 * moves the two inherited buttons down to leave the upper row to the new one.
 */
#include "widgets/BottomTrioButtonBar.h"

#include "widgets/ApplicationHooks.h"

#include <QCoreApplication>

namespace widgets {

void BottomTrioButtonBar::initForIncomingCallWaiting()
{
    BottomDualButtonBar::initForIncomingCallWaiting();
    setButton3(createButton(QCoreApplication::translate("Localizable", "Video"),
                            ApplicationHooks::resourceImage("Res/Auxiliary", "answer.png"), QRect(),
                            ApplicationHooks::resourceImage("Res/Auxiliary", "bottombargreen.png"),
                            ApplicationHooks::resourceImage("Res/Auxiliary", "bottombargreen_pressed.png")));
    setGeometry(0, 304, 320, 156);
    // 58 is the 48 button height plus a gap of 10: the second button goes from y 24 to 82, while
    // the third stays at 24.
    for (QPushButton* lower : {button(), button2()})
        if (lower)
            lower->move(lower->x(), lower->y() + 58);
}

void BottomTrioButtonBar::setButton3(QPushButton* button)
{
    replace(button3_, button, QRect(170, 24, 132, 48), this);
    refitFirstButton(button != nullptr, 132);
}

} // namespace widgets
