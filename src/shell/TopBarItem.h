#pragma once
// One page of the top bar: its builder on the shell and its two image names.
#include <QString>

namespace shell {

class TopBarItem {
public:
    static TopBarItem itemWithNormalImage(const QString& normal, const QString& selected, const QString& selector)
    {
        return TopBarItem{normal, selected, selector};
    }

    QString normalImage;
    QString selectedImage;
    QString selector;
};

} // namespace shell
