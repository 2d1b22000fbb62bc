#pragma once
// Buttons and fields inside the rows of an item view (a row's Call and Chat, a row's Details, a
// settings row's switch or field, an index strip over the list) are widgets over the view: Qt's
// accessible list offers only its items, so a screen reader would never find them. A list made
// readable here keeps its items as Qt reads them and offers, after them, every such control shown
// over it.
class QAbstractItemView;

namespace widgets {

// Call once the view is made; works for every kind of item view and model.
void readControlsInRows(QAbstractItemView* view);

} // namespace widgets
