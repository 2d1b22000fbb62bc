#pragma once
// The rows of a group conversation: day rows and messages as in a one-to-one conversation, but
// the messages are group rows. Chat messages get text, location or attachment bubbles without
// bubble grouping; group events (joined, left, subject changed, ...) and day rows are one-line
// grey captions that cannot be deleted.
#include "messaging/GroupChatList.h"
#include "messaging/ui/SMSListDatasource.h"

#include <QFont>

namespace messaging {

class GroupChatMessageListDatasource : public SMSListDatasource {
public:
    static constexpr double kCaptionHeight = 18;
    static constexpr int kCaptionFontSize = 12;

    GroupChatMessageListDatasource() = default;

    void setGroupChatList(const std::shared_ptr<ProgressiveGroupChatList>& list);

    // Both are chat messages of one sender; the group rows only offer this test.
    static bool isMessage(const QObject* message, const QObject* other);
    // "Message", "Gps" or "Att" for a chat message by the start of its text; "gcmt" for an event.
    static QString reuseIdentifierFor(const QObject* message);
    // The caption font the build names ("Arial" under a Russian first language, else "Heiti SC")
    // and the installed font drawn for it when the machine lacks it.
    static QString captionFontName();
    static QFont captionFont();

    double heightForRow(qint64 row) override;
    bool canEditRow(qint64 row) const override;
    QWidget* cellForRow(qint64 row) override;
};

} // namespace messaging
