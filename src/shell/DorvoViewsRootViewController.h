#pragma once
// The window's root view: the start background, the top bar, the current page and, while shown,
// the wait view. It keeps the portrait orientation.
#include <QWidget>

namespace shell {

class DorvoViewsRootViewController : public QWidget {
    Q_OBJECT
public:
    explicit DorvoViewsRootViewController(QWidget* parent = nullptr);
    bool shouldAutorotate() const { return false; }
};

} // namespace shell
