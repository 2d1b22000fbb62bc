#pragma once
// Incoming group events: a SIP MESSAGE from the group chat service that begins with
// "~[GC GID:.. MID:.. MB:.. M:'..']" names the group, the server's message id, the member and the
// event; a chat message follows as the rest of the body. One row per SIP MESSAGE goes to the
// group chat manager. Only the service's own address ("groupChat.serviceAddress") may speak for
// a group: the same item from anyone else stays a plain text.
#include "core/IOLayer.h"

#include <QString>
#include <optional>

namespace messaging {

inline const QString kGroupChatServiceAddressKey = QStringLiteral("groupChat.serviceAddress");

class GroupChatIOInModule : public core::IOInModule {
public:
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 211; }

    static std::optional<QString> simpleFieldValue(const QString& field, const QString& item);
    static QString prepareForVisualistaion(QString member);
    // The kind of an "M:" code; kind 0 for an unknown one.
    static int kindOfCode(const QString& code);
    // Event text of the row's kind; a removal of the user turns the row into a close.
    static void createPayloadForMessage(class GroupChatMessage& row);
    // True when the sender address is the configured group chat service.
    static bool isFromService(const QString& from);
};

} // namespace messaging
