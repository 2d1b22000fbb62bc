/*
 * Sets up the waiting-call bar with two buttons: the base set-up runs first, its button is
 * relabelled "Decline", and a second "Answer" button goes on the right, which also refits the
 * first.
 */
#include "widgets/BottomDualButtonBar.h"

#include "widgets/ApplicationHooks.h"

#include <QCoreApplication>

namespace widgets {

void BottomDualButtonBar::initForIncomingCallWaiting()
{
    BottomButtonBar::initForIncomingCallWaiting();
    const QString decline = QCoreApplication::translate("Localizable", "Decline");
    setSmallTitle(decline);
    setBigTitle(decline);
    // button() is used unchecked, so the base set-up has to have installed a button by now.
    button()->setText(decline);
    setButton2(createButton(QCoreApplication::translate("Localizable", "Answer"),
                            ApplicationHooks::resourceImage("Res/Auxiliary", "answer.png"), QRect(),
                            ApplicationHooks::resourceImage("Res/Auxiliary", "bottombargreen.png"),
                            ApplicationHooks::resourceImage("Res/Auxiliary", "bottombargreen_pressed.png")));
}

void BottomDualButtonBar::setButton2(QPushButton* button)
{
    replace(button2_, button, QRect(170, 24, 132, 48), this);
    refitFirstButton(button != nullptr, 284);
}

} // namespace widgets
