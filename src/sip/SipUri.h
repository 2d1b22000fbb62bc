#pragma once
// A SIP address split into the five parts the engine keeps of it (display name, user, server,
// port, transport), and formatted back into name-address text.
#include <QString>

#include <optional>

namespace sip {

struct SipUrlSet {
    QString displayName; // without the quotes
    QString userName;
    QString server;
    QString port = QStringLiteral("0"); // decimal text, "0" for none
    QString transport; // the "transport" parameter as written
    bool operator==(const SipUrlSet&) const = default;
};

class SipUri {
public:
    SipUri() = default;
    explicit SipUri(const SipUrlSet& set)
        : data(set)
    {
    }

    QString displayName() const { return data.displayName; }
    void setDisplayName(const QString& value) { data.displayName = value; }
    QString userName() const { return data.userName; }
    void setUserName(const QString& value) { data.userName = value; }
    QString server() const { return data.server; }
    void setServer(const QString& value) { data.server = value; }
    QString port() const { return data.port; }
    void setPort(const QString& value) { data.port = value; }
    QString transport() const { return data.transport; }
    void setTransport(const QString& value) { data.transport = value; }

    QString userAtServer() const;
    // Up to the first "@" the user, after it the server; without "@" the user only.
    void setUserAtServer(const QString& text);
    QString formatedSipUrl() const { return formatSipUrl(data); }

    // A bare sip:/sips: URI or a name-address; false (and the record unchanged) for anything
    // else, empty and malformed text included. A null record is a programming error.
    static bool parseSipUrl(const QString& text, SipUrlSet* set);
    static std::optional<SipUri> parseSipUrl(const QString& text);
    // "\"Name\"<sip:user@server:port;transport=t>", each part only when it is there.
    static QString formatSipUrl(const SipUrlSet& set);
    // The user part: between the first "sip:" (any case) and the next "@".
    static QString getDst(const QString& address);

    SipUrlSet data;
};

} // namespace sip
