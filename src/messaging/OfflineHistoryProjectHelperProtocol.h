#pragma once
// What the server history asks of the product: how history records and party strings map onto
// each other, and what the conversations already know of their peers' names.
#include <QString>
#include <QVariant>

namespace messaging {

class OfflineHistoryProjectHelperProtocol {
public:
    virtual ~OfflineHistoryProjectHelperProtocol() = default;
    // The party string of the record's other party (from "dn" and "rs").
    virtual QString sipUriForDict(const QVariantMap& record) = 0;
    virtual QString localSipUri() = 0;
    virtual QString sipUriToLogin(const QString& party) const = 0;
    virtual bool displayNameEqualButLoginNotFrom(const QString& from, const QString& to) const = 0;
    // {"login": login, "dictionary": {display name: party string}} per conversation.
    virtual QVariantList getDisplayNamesFromConversationThreads() = 0;
    virtual bool createObjectWithEmptyDisplayName() const = 0;
    virtual void handleNotAddedObjects(const QVariantList& objects, const QString& type) = 0;
};

// "recentCalls.mgr" as the history sync uses it: rows of "time", "duration", "cost", "seen",
// "callState", "mySipUri" and "remoteSipUri"; false when they could not be stored.
class RecentCallsSinkProtocol {
public:
    virtual ~RecentCallsSinkProtocol() = default;
    virtual bool addToRecentsFromArray(const QVariantList& rows) = 0;
};

} // namespace messaging
