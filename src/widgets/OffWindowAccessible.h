#pragma once
// A screen that slides its controls out of sight (a bar below the window's edge until a call is
// up, a menu waiting beside it) keeps them shown for Qt, so assistive technology would read them
// as showing. Under a root marked here, a control cut off wholly by the edges of the widgets that
// hold it is told to assistive technology as invisible and off screen; all else it reports stays
// Qt's own, and the control itself is left as it is (its animations need it shown). Tab and
// Backtab pass over such a control to the next one that can be seen.
class QWidget;

namespace widgets {

// Mark the root before its controls are made: a control asked for earlier keeps Qt's reading.
void reportOffWindowAsHidden(QWidget* root);

// A part of a marked screen under a layer of the same screen that takes all input (the key pad
// over the call) reads as invisible and takes no Tab while covered, as one cut off does.
void coverForReaders(QWidget* widget, bool covered);

// Whether nothing of the widget lies inside every widget that holds it (as drawn, they clip it).
bool cutOffByHolders(const QWidget* widget);

} // namespace widgets
