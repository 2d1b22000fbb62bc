#pragma once
// What the voicemail service reaches outside itself: the accounts, the engine's message layer and
// stack indexes, the call it places and the alert it shows. Tests hand in their own.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace accounts {
class Member;
}

namespace core {
class BadgesManager;
class IOLayer;
} // namespace core

namespace voicemail {

struct VoicemailEnvironment {
    std::function<std::shared_ptr<accounts::Member>()> defaultAccount;
    std::function<std::shared_ptr<accounts::Member>(qint64 uid)> accountByUid;
    std::function<std::shared_ptr<core::IOLayer>()> messageLayer;
    std::function<std::optional<int>(qint64 uid)> stackIndexOfUid;
    std::function<std::optional<qint64>(int stackIndex)> uidOfStackIndex;
    // Whether the item's sender ("from") is the server of the receiving account ("pj_accId").
    std::function<bool(const QVariantMap& context)> fromAccountServer;
    // The registration check and an audio call to the address on the account; false when nothing
    // was dialled.
    std::function<bool(qint64 uid, const QString& address, QObject* parent)> placeCall;
    std::function<void(const QString& title, const QString& message)> showAlert;
    // Where the waiting voice messages are counted for the menu and the top bar; none: nowhere.
    std::function<std::shared_ptr<core::BadgesManager>()> badges;
    // Where the message and status files go.
    QString folder;

    // The accounts manager, the SIP engine, the calling checks, the badges and the Library folder
    // "voicemails".
    static VoicemailEnvironment fromRegistry();

    std::shared_ptr<accounts::Member> member(qint64 uid) const;
};

} // namespace voicemail
