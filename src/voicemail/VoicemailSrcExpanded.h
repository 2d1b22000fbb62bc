#pragma once
// Voicemail type 2: the operator's server pushes the account's list of stored messages as a
// server-command answer ("VoiceMail messages"); the list is kept with a status per message
// (1 new, else old) in "<user>@<server>.dat" and ".info" property lists of the account, plays a
// message by calling it and tells the server when one was heard.
#include "core/IOLayer.h"
#include "voicemail/VoicemailEnvironment.h"
#include "voicemail/VoicemailSrcSimple.h"

#include <QList>
#include <QVariantMap>
#include <atomic>
#include <mutex>
#include <optional>

namespace voicemail {

inline const QString kVoiceMailMessagesKey = QStringLiteral("VoiceMail messages");

class VoicemailSrcExpanded : public VoicemailSrcSimple, public std::enable_shared_from_this<VoicemailSrcExpanded> {
public:
    static constexpr qint64 kPriority = 1000;

    // Reads the account's files; `attach` then joins the message layer.
    VoicemailSrcExpanded(VoicemailEnvironment environment, qint64 uid);
    void attach();

    int voicemailType() const override { return 2; }
    bool answers(VoicemailCapability) const override { return true; }

    // The in-module's work: true when the item was this account's list, from its server.
    bool processIn(const QString& item, QVariantMap& context);
    // The records of a list document, in document order; a message lacking one of the eight
    // elements is left out. Nothing for text that is no XML.
    static QList<QVariantMap> parseVoicemails(const QString& xml);
    void saveNewVoicemails(const QList<QVariantMap>& records);
    void loadVoicemails();
    void reloadVoicemails() { loadVoicemails(); }
    void reloadVoicemailMessages();

    // "<user>@<server>" of the source's own account; empty without one. Read from the account on
    // the main thread (at creation and on accountChanged), so the stack's thread never reads it.
    QString getFilePathForCurrentUser() const;
    void accountChanged() override;
    QString messageFile() const;
    QString statusFile() const;

    QList<QVariantMap> voicemailDicts() const override;
    QList<int> voicemailInfo() const override;
    bool moveVoicemailMessageAtIndex(qsizetype index, int to) override;
    bool deleteVoicemailAtIndex(qsizetype index) override;
    bool callVoicemailMessageAtIndex(qsizetype index, QObject* parent) override;
    // False when the command did not go out (no route to the server yet, or an id that is no token).
    bool sendMessageToMoveVoicemail(const QString& id, const QString& type);

    void standDown() override { stoodDown = true; }
    bool isStoodDown() const { return stoodDown; }

    // Ids go into an address and a command: letters, digits and "-._~" only, at most 160 bytes.
    static bool isTokenId(const QString& id);
    // "<vmNumber>msg<id>", the id placed in the user part of a SIP address.
    static QString playbackAddress(const QString& voicemailNumber, const QString& id);
    static QString commandText(const QString& id, const QString& type);

private:
    // Under the list lock.
    void writeFiles(bool messages, bool statuses);
    QString pathOf(const QString& base, const QString& extension) const;

    VoicemailEnvironment env;
    mutable std::mutex listLock;
    QList<QVariantMap> dicts;
    QList<int> info;
    QString fileBase;
    std::atomic<bool> stoodDown{false};
};

} // namespace voicemail
