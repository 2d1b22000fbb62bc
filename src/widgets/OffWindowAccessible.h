#pragma once
// A screen that slides its controls out of sight (a bar below the window's edge until a call is
// up, a menu waiting beside it) keeps them shown for Qt, so assistive technology would read them
// as showing. Under a root marked here, a control cut off wholly by the edges of the widgets that
// hold it is told to assistive technology as invisible and off screen; all else it reports stays
// Qt's own, and the control itself is left as it is (its animations need it shown). Tab and
// Backtab pass over such a control to the next one that can be seen. The same holds for a control
// covered by a widget over it that fills their parent (a screen over the page, the key pad's
// layer over the call).
class QWidget;

namespace widgets {

// Mark the root before its controls are made: a control made before any root was marked keeps
// Qt's reading.
void reportOffWindowAsHidden(QWidget* root);

// Under a root marked here only covered controls read as invisible (the window under its
// full-screen stack); one cut off by its holders keeps Qt's reading.
void reportCoveredAsHidden(QWidget* root);

// While the widget shows and fills its parent, the siblings under it (earlier in the parent's
// stacking order) and all they hold are covered.
void setCoversSiblings(QWidget* widget, bool covers);

// Whether a widget that covers its parent lies above the widget or one of its holders.
bool coveredBySibling(const QWidget* widget);

// Whether nothing of the widget lies inside every widget that holds it (as drawn, they clip it).
bool cutOffByHolders(const QWidget* widget);

} // namespace widgets
