#pragma once
// Applies a guide to a view, or fits a button around its title and image.
#include <QRect>
#include <QSize>

class QAbstractButton;
class QWidget;

namespace widgets {

struct ControlGuides;
class GUICustomizer;

class ControlsHelper {
public:
    ControlsHelper() = delete;

    // The size of the button's title in its font.
    static QSize titleSize(const QAbstractButton* button);
    static QRect resizeButtonToFit(QAbstractButton* button, double paddingX, double paddingY);
    static void resizeButtonToFit(QAbstractButton* button, const ControlGuides& guide);
    // With the guide the appearance object keeps for the button's tag; nothing without one.
    static void resizeButtonToFit(QAbstractButton* button, const GUICustomizer& customizer);
    // Without a parent the area is the key window less the status bar.
    static void applyGuide(const ControlGuides& guide, QWidget* view, const QWidget* parent);
};

} // namespace widgets
