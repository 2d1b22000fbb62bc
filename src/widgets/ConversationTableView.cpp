/*
 * Handles a mouse press as a normal table first, then sends a copy straight to the second
 * receiver, whose accept or ignore leaves the original event alone.
 */
#include "widgets/ConversationTableView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <memory>

namespace widgets {

ConversationTableView::ConversationTableView(QWidget* parent)
    : QTableWidget(parent)
{
}

void ConversationTableView::mousePressEvent(QMouseEvent* event)
{
    QTableWidget::mousePressEvent(event);
    // Tested after the table's own handling because slots run by it may delete the receiver, which
    // nulls the guarded pointer.
    if (!toucheDelegate_)
        return;
    std::unique_ptr<QMouseEvent> copy(static_cast<QMouseEvent*>(event->clone()));
    QCoreApplication::sendEvent(toucheDelegate_, copy.get());
}

} // namespace widgets
