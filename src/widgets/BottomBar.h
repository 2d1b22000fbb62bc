#pragma once
// The translucent strip at the bottom of a call screen that carries its large buttons.
#include <QWidget>

namespace widgets {

class BottomBar : public QWidget {
    Q_OBJECT
public:
    // The default size: (0, 364, 320, 96).
    explicit BottomBar(QWidget* parent = nullptr);
    explicit BottomBar(const QRect& frame, QWidget* parent = nullptr);

private:
    void setUp();
};

} // namespace widgets
