#pragma once
// The state of one call panel on the call screen, and what the panel may offer for messages.
#include <QMetaType>

namespace calling {

enum class CallViewState : int {
    Active = 0,
    Hold = 1,
    RemoteHold = 2,
    Incoming = 3,
    Calling = 4,
    Ended = 5,
    RemoteEnded = 6,
    Failed = 7,
    Busy = 8,
    NotAnswered = 9, // the bridge never gives it; screens still accept it
    PaymentRequired = 10,
};

enum class MessagesPossibility : int {
    None = 0,
    TextOnly = 1,
    AttachmentsOnly = 2,
    TextAndAttachments = 3,
};

} // namespace calling
