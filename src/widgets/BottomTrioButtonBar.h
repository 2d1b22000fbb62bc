#pragma once
// A bottom bar with a third button above the right one: "Video" over "Decline" and "Answer".
#include "widgets/BottomDualButtonBar.h"

namespace widgets {

class BottomTrioButtonBar : public BottomDualButtonBar {
    Q_OBJECT
public:
    using BottomDualButtonBar::BottomDualButtonBar;

    void initForIncomingCallWaiting() override;

    QPushButton* button3() const { return button3_; }
    void setButton3(QPushButton* button);

private:
    QPointer<QPushButton> button3_;
};

} // namespace widgets
