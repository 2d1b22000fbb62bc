#pragma once
// One entry of the "more" menu: its cell, its look on page button 1, its builder and badge key.
#include <QString>

namespace shell {

class AppViewsDescriptorItem {
public:
    static AppViewsDescriptorItem cellImgNam(const QString& cellImage, const QString& title, const QString& selector,
                                             const QString& topBarNormal, const QString& topBarSelected,
                                             const QString& badge, const QString& rightBackground,
                                             const QString& leftBackground, const QString& seam)
    {
        return AppViewsDescriptorItem{cellImage, title,           topBarNormal,   topBarSelected, selector,
                                      badge,     rightBackground, leftBackground, seam,           QString()};
    }

    QString cellImageName;
    QString cellTitle;
    QString topBarNormalImageName;
    QString topBarSelectedImageName;
    QString topBarSelector;
    QString badgesBinding;
    QString rightBackgroundImageName;
    QString leftBackgroundImageName;
    QString seamImageName;
    // Null unless the web page builder shows the entry.
    QString url;
};

} // namespace shell
