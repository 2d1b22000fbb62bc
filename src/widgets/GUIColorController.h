#pragma once
// The palette of the appearance object: a style number and the named colours and gradient
// values the customize operations take. A brush with Qt::NoBrush is a colour that is not set.
#include <QBrush>
#include <QColor>
#include <QList>

namespace widgets {

class GUIColorController {
public:
    enum Style : int { Classic = 0, Custom = 1, Gradient = 2 };

    // Style 0 and no colours.
    GUIColorController() = default;
    // 2 gradient, 1 custom, any other value classic.
    static GUIColorController withDorvoStyle(int style);

    void setClassicStyle();
    void setCustomStyle();
    void setGradientStyle();

    int style() const { return style_; }
    void setStyle(int style) { style_ = style; }

    QList<QColor> dorvoBgColors;
    QList<float> dorvoBgColorsLocations;
    QBrush contactsLabelColor{Qt::NoBrush};
    QBrush roundedButtonColor1{Qt::NoBrush};
    QBrush roundedButtonColor2{Qt::NoBrush};
    QBrush topBarColor{Qt::NoBrush};
    QBrush bottomBarColor{Qt::NoBrush};
    QBrush searchBarTintColor{Qt::NoBrush};
    QBrush underlayedLabelsColor{Qt::NoBrush};
    QBrush contactsHeaderLabelColor{Qt::NoBrush};
    QBrush contactsHeaderBgColor{Qt::NoBrush};
    QBrush dorvoAppBgColor{Qt::NoBrush};
    QBrush settingsCellLabelColor{Qt::NoBrush};
    QBrush settingsCellTextColor{Qt::NoBrush};
    QBrush settingsHeaderBgColor{Qt::NoBrush};
    QBrush settingsHeaderTextColor{Qt::NoBrush};
    QBrush tableSeparatorColor{Qt::NoBrush};
    QBrush settingsCellButtonColor{Qt::NoBrush};
    QBrush settingsCellLinkColor{Qt::NoBrush};
    QBrush settingsCellButtonSelectedColor{Qt::NoBrush};
    QBrush customLabelTextColor{Qt::NoBrush};
    QBrush customLabel{Qt::NoBrush};

    // The platform's stock colours.
    static QColor systemRed() { return QColor::fromRgbF(1, 0, 0); }
    static QColor systemYellow() { return QColor::fromRgbF(1, 1, 0); }
    static QColor systemGreen() { return QColor::fromRgbF(0, 1, 0); }
    static QColor systemGrey() { return QColor::fromRgbF(0.5, 0.5, 0.5); }
    static QColor systemBrown() { return QColor::fromRgbF(0.6f, 0.4f, 0.2f); }

private:
    int style_ = Classic;
};

} // namespace widgets
