#pragma once
// A bottom bar with two large buttons side by side.
#include "widgets/BottomButtonBar.h"

namespace widgets {

class BottomDualButtonBar : public BottomButtonBar {
    Q_OBJECT
public:
    using BottomButtonBar::BottomButtonBar;

    void initForIncomingCallWaiting() override;

    QPushButton* button2() const { return button2_; }
    // Null leaves the first button alone, full width.
    void setButton2(QPushButton* button);

private:
    QPointer<QPushButton> button2_;
};

} // namespace widgets
