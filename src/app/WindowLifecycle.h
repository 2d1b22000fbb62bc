#pragma once
// The desktop's way into the phone's application states: the main window minimised or hidden
// sends the application to the background, shown or restored again brings it to the front.
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace app {

class WindowLifecycle : public QObject {
    Q_OBJECT
public:
    // The window is asked at each event, so that one made later is followed too.
    explicit WindowLifecycle(std::function<QWidget*()> mainWindow, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QWidget*()> mainWindow;
};

} // namespace app
