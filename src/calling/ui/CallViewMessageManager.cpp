/*
 * Holds a list of messages for each call id and turns one of those lists into table rows. Messages
 * are appended, so an entry's index is also its row. While reload fills the table, each row takes
 * its bubble type from its neighbours, its widget from the message and its height from both. The
 * bubble type and the height refer to the call set by setActualCallId, so that must be set before
 * they or reload are used.
 */
#include "calling/ui/CallViewMessageManager.h"

#include "widgets/ConversationTableView.h"
#include "widgets/SmileyPicker.h"

#include <QHeaderView>

namespace calling_ui {

// Null references are dropped here, which is why the other methods use list entries unchecked.
void CallViewMessageManager::addMessage(const CallViewMessageRef& message)
{
    if (message)
        messages[message->callId()].append(message);
}

// Null when the call has no entry. The pointer leads into the map, so it must not be kept past
// removeMessagesForCallId for that call.
const QList<CallViewMessageRef>* CallViewMessageManager::arrayForCall(int callId) const
{
    const auto it = messages.find(callId);
    return it == messages.end() ? nullptr : &it->second;
}

void CallViewMessageManager::setSmileys(widgets::SmileyPicker* picker) { smileys = picker; }

void CallViewMessageManager::removeMessagesForCallId(int callId) { messages.erase(callId); }

int CallViewMessageManager::removeReadAndOldMessagesForCallId(int callId)
{
    return removeReadAndOldMessagesForCallId(callId, QDateTime::currentDateTime());
}

int CallViewMessageManager::removeReadAndOldMessagesForCallId(int callId, const QDateTime& now)
{
    const auto it = messages.find(callId);
    if (it == messages.end())
        return 0;
    QList<CallViewMessageRef>& list = it->second;
    int removed = 0;
    // Goes from the oldest message and stops at the first unread one. With eight read messages,
    // the first 200 s old and the others 60 s, it removes the old one, then two recent ones, and
    // stops with five left.
    while (!list.isEmpty() && list.first()->read()) {
        const qint64 age = list.first()->date().secsTo(now);
        const qsizetype n = list.size();
        // Exactly 180 seconds already counts as old; a date ahead of now gives a negative age and
        // counts as recent.
        if (age >= 180) {
            if (n == 1)
                break;
        } else if (n < 6) {
            break;
        }
        list.removeFirst();
        ++removed;
    }
    return removed;
}

void CallViewMessageManager::makeMessagesReadForCallId(int callId)
{
    const auto* list = arrayForCall(callId);
    if (!list)
        return;
    for (const auto& message : *list) {
        // The user's own messages are marked too, since an unread one at the front would block the
        // clean-up.
        message->setRead(true);
        // The store's "confirmed" means read only for a received message.
        if (message->incoming() && message->store())
            message->store()->setConfirmed(message->message());
    }
}

int CallViewMessageManager::messagesCountForCall(int callId) const
{
    const auto* list = arrayForCall(callId);
    return list ? int(list->size()) : 0;
}

int CallViewMessageManager::unReadMessagesCountForCall(int callId) const
{
    const auto* list = arrayForCall(callId);
    if (!list)
        return 0;
    // The user's own messages do not count, even before they are marked read.
    return int(std::count_if(list->begin(), list->end(),
                             [](const CallViewMessageRef& m) { return m->incoming() && !m->read(); }));
}

bool CallViewMessageManager::isMessageSameTypeAs(const CallViewMessage& a, const CallViewMessage& b)
{
    return a.incoming() == b.incoming();
}

// The row must be the message's place in the current call's list. For received, received, sent the
// types are start, end and solo.
int CallViewMessageManager::bubbleTypeForMessage(const CallViewMessage& message, qint64 row) const
{
    const auto* list = arrayForCall(mActualCallId);
    const qint64 count = list ? list->size() : 0;
    const bool prevSame = row > 0 && row - 1 < count && isMessageSameTypeAs(*list->at(row - 1), message);
    const bool nextSame = row + 1 < count && isMessageSameTypeAs(*list->at(row + 1), message);
    if (prevSame && nextSame)
        return BubbleCentre;
    if (prevSame)
        return BubbleEnd;
    if (nextSame)
        return BubbleStart;
    return BubbleSolo;
}

int CallViewMessageManager::cellsCountForCallId(int callId) const { return messagesCountForCall(callId); }

// Builds a new parentless widget on each call, which the caller must take over; an index outside
// the list gives null.
QWidget* CallViewMessageManager::cellForCallId(int callId, int index, int width, int bubbleType) const
{
    const auto* list = arrayForCall(callId);
    if (!list || index < 0 || index >= list->size())
        return nullptr;
    return list->at(index)->generateTableViewCellWithBubbleType(bubbleType, width, smileys.data());
}

int CallViewMessageManager::heightForRow(int row, int width) const
{
    const auto* list = arrayForCall(mActualCallId);
    if (!list || row < 0 || row >= list->size())
        return 0;
    const CallViewMessage& message = *list->at(row);
    const int type = bubbleTypeForMessage(message, row);
    // The last bubble of a run gets a gap of 10 below it: a bubble height of 43 makes a row of 53
    // there and stays 43 inside the run.
    return message.bubbleHeight(width, smileys.data()) + (type == BubbleEnd || type == BubbleSolo ? 10 : 0);
}

void CallViewMessageManager::reload(widgets::ConversationTableView* table) const
{
    if (!table)
        return;
    table->clearContents();
    const int rows = cellsCountForCallId(mActualCallId);
    table->setColumnCount(1);
    table->setRowCount(rows);
    // A viewport without a width yet falls back to the table's. The same width goes to the cell
    // and to its height, so both wrap the text alike.
    const int width = table->viewport()->width() > 0 ? table->viewport()->width() : table->width();
    const auto* list = arrayForCall(mActualCallId);
    // A call without a list has zero rows, so the list is not dereferenced then.
    for (int row = 0; row < rows; ++row) {
        const int type = bubbleTypeForMessage(*list->at(row), row);
        QWidget* cell = cellForCallId(mActualCallId, row, width, type);
        // A cell's widget is not read out: its item carries what the bubble says.
        auto* item = new QTableWidgetItem();
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(Qt::AccessibleTextRole, cell ? cell->accessibleName() : QString());
        // The table takes ownership of both the item and the cell widget.
        table->setItem(row, 0, item);
        table->setCellWidget(row, 0, cell);
        table->setRowHeight(row, heightForRow(row, width));
    }
    if (rows > 0)
        table->scrollToBottom();
}

} // namespace calling_ui
