#pragma once
// The chat store of the in-call screen: each call's messages in the order they came, their read
// state, counts and clean-up, and the rows of the chat list for the call it shows.
#include "calling/ui/CallViewMessage.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <map>
#include <memory>

namespace widgets {
class ConversationTableView;
class SmileyPicker;
} // namespace widgets

namespace calling_ui {

using CallViewMessageRef = std::shared_ptr<CallViewMessage>;

class CallViewMessageManager {
public:
    enum BubbleType { BubbleStart = 0, BubbleCentre = 1, BubbleEnd = 2, BubbleSolo = 3 };

    void addMessage(const CallViewMessageRef& message);
    const QList<CallViewMessageRef>* arrayForCall(int callId) const;
    void removeMessagesForCallId(int callId);
    // Read messages older than three minutes go, except the newest; of recent read ones at most
    // five stay; an unread message stops it. The number removed.
    int removeReadAndOldMessagesForCallId(int callId);
    int removeReadAndOldMessagesForCallId(int callId, const QDateTime& now);
    void makeMessagesReadForCallId(int callId);
    int messagesCountForCall(int callId) const;
    int unReadMessagesCountForCall(int callId) const;
    int actualCallId() const { return mActualCallId; }
    void setActualCallId(int callId) { mActualCallId = callId; }
    // The chat's smiley picker, whose codes the bubbles show as pictures; null shows them as text.
    void setSmileys(widgets::SmileyPicker* picker);

    static bool isMessageSameTypeAs(const CallViewMessage& a, const CallViewMessage& b);
    int bubbleTypeForMessage(const CallViewMessage& message, qint64 row) const;
    int cellsCountForCallId(int callId) const;
    QWidget* cellForCallId(int callId, int index, int width, int bubbleType) const;
    int heightForRow(int row, int width) const;

    // Fills the chat list with the rows of actualCallId, scrolled to the newest.
    void reload(widgets::ConversationTableView* table) const;

private:
    std::map<int, QList<CallViewMessageRef>> messages;
    int mActualCallId = 0;
    QPointer<widgets::SmileyPicker> smileys;
};

} // namespace calling_ui
