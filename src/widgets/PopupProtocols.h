#pragma once
// The interfaces around a popup: who hears that it closes, what a wrapped view may answer, and
// which controllers the full-screen presentation wraps.
#include <optional>

class QWidget;

namespace widgets {

class PopupWrappingViewDelegate {
public:
    virtual ~PopupWrappingViewDelegate() = default;
    // The popup (a PopupWrappingView or a PopupWrappingV2ViewViewController) closed; the
    // delegate owns the presentation and removes it.
    virtual void onPopupWrappingViewCloseButton(QWidget* popup) = 0;
    // 1 portrait, 2 upside down, 3 and 4 the two landscape orientations; none when not answered.
    virtual std::optional<int> popupOrientation() const { return std::nullopt; }
    virtual void setPopupOrientation(int) {}
};

class PopupWrappingViewWrappedViewProtocol {
public:
    virtual ~PopupWrappingViewWrappedViewProtocol() = default;
    // Sent as the opening animation starts.
    virtual void onShow() {}
};

class Wrappable {
public:
    virtual ~Wrappable() = default;
    // The delegate for the popup the presentation wraps this controller in; null lets the
    // controller itself be the delegate when it is one.
    virtual PopupWrappingViewDelegate* wrappDelegate() { return nullptr; }
};

} // namespace widgets
