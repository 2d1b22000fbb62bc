/*
 * Stands in for everything the voicemail service asks of its surroundings and records what the
 * service does. Environment::make() hands out callbacks that reach back into the Environment, so
 * that object has to outlive each service built from them and stay at its address. A command the
 * service sends passes through Route, which adds a destination for the indexes switched on, and
 * ends in Sent; a call ends in the list of placed calls. The free functions build the other
 * direction: the text of a server's list and the context it arrives with.
 */
#pragma once
// Accounts, a message layer whose command route can be switched on, and a record of the calls
// the voicemail service places, for tests of the service without a running engine.
#include "accounts/Member.h"
#include "core/IOLayerImpl.h"
#include "sip/QNSipServerSourceDetector.h"
#include "voicemail/VoicemailEnvironment.h"

#include <QMap>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace voicemail_test {

// The first account added becomes the default one: after add(1) and add(2) the default is still 1.
// Adding a uid again replaces its member.
struct Accounts {
    QMap<qint64, std::shared_ptr<accounts::Member>> members;
    qint64 defaultUid = -1;

    std::shared_ptr<accounts::Member> add(qint64 uid, const QVariantMap& values = {})
    {
        auto member = accounts::Member::create(int(uid), QStringLiteral("user%1").arg(uid), QStringLiteral("pw"),
                                               QStringLiteral("127.0.0.1"));
        // setValueForKey() takes the value first and the key second, the reverse of the map's
        // order.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            member->setValueForKey(it.value(), it.key());
        members.insert(uid, member);
        if (defaultUid < 0)
            defaultUid = uid;
        return member;
    }
};

// The command chain's stand-in: a route is known for the stack indexes in `routed`.
struct Route : core::IOOutModule {
    // Holds stack indexes, not uids, and starts empty: a test has to add 11 before commands of uid
    // 1 get a destination.
    QList<int> routed;
    QVariant processOut(const QVariant& message, QVariantMap& context) override
    {
        // The context carries the uid, which is turned into a stack index by the same +10 as in
        // Environment: "1" gives 11. A context without the key gives 10.
        const int index = context.value(QStringLiteral("accId_Str")).toInt() + 10;
        if (routed.contains(index))
            context.insert(QStringLiteral("des"), QStringLiteral("sip:cmd@127.0.0.1"));
        return message;
    }
};

// Texts and contexts grow together, one entry for each send, so equal positions belong together as
// long as a test clears both or neither.
struct Sent : core::IOSender {
    QStringList texts;
    QList<QVariantMap> contexts;
    void ioSend(const QVariant& message, const QVariantMap& context) override
    {
        texts << message.toString();
        contexts << context;
    }
};

struct PlacedCall {
    qint64 uid;
    QString address;
    bool operator==(const PlacedCall&) const = default;
};

// Stack index = uid + 10; the sender "sip:cmd@127.0.0.1" is every account's server.
struct Environment {
    Accounts accounts;
    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<Route> route = std::make_shared<Route>();
    std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    std::vector<PlacedCall> calls;
    QStringList alerts;
    // Set to false, placeCall refuses and records nothing, as for an account that cannot call.
    bool registered = true;
    QTemporaryDir dir;

    Environment()
    {
        // Both the route and the sender are installed before a service can be made, and stay
        // reachable through the members so tests can change or read them later.
        layer->addOutChain({route}, sip::kServerCommandChain);
        layer->setSender(sent);
    }

    // The callbacks read the members when called, so accounts, routes and `registered` may still
    // change after this returns.
    voicemail::VoicemailEnvironment make()
    {
        voicemail::VoicemailEnvironment env;
        // Without any account the lookup of -1 finds nothing and gives a null pointer.
        env.defaultAccount = [this] { return accounts.members.value(accounts.defaultUid); };
        env.accountByUid = [this](qint64 uid) { return accounts.members.value(uid); };
        env.messageLayer = [this] { return layer; };
        // These two are inverses and accept any number: uid 1 is index 11 and index 11 is uid 1.
        env.stackIndexOfUid = [](qint64 uid) { return std::optional<int>(int(uid + 10)); };
        env.uidOfStackIndex = [](int index) { return std::optional<qint64>(index - 10); };
        // A prefix is compared, so the port does not matter: fromServer()'s address with :5070
        // counts as the server's.
        env.fromAccountServer = [](const QVariantMap& context) {
            return context.value(QStringLiteral("from")).toString().startsWith(QLatin1String("sip:cmd@127.0.0.1"));
        };
        env.placeCall = [this](qint64 uid, const QString& address, QObject*) {
            if (!registered)
                return false;
            calls.push_back({uid, address});
            return true;
        };
        env.showAlert = [this](const QString& title, const QString&) { alerts << title; };
        env.folder = dir.filePath(QStringLiteral("voicemails"));
        return env;
    }
};

// A null `message` leaves the Message line out altogether, while an empty one that is not null
// still writes the line.
inline QString listItem(const QString& messages, const QString& message = QStringLiteral("Command"))
{
    QString item;
    if (!message.isNull())
        item += QStringLiteral("RIZIDEZ_COMMAND : Message : %1\r\n").arg(message);
    return item
        + QStringLiteral("RIZIDEZ_COMMAND : VoiceMail messages : <voicemail_messages>%1</voicemail_messages>\r\n")
              .arg(messages);
}

// The numbers pick the arguments, not their order in the text: %2 comes first but is the type.
// Values go in unescaped, so markup in a name becomes part of the document.
inline QString messageXml(const QString& id, const QString& type = QStringLiteral("1"),
                          const QString& name = QStringLiteral("Bob"), const QString& duration = QStringLiteral("42"))
{
    return QStringLiteral("<voicemail_message><message_type>%2</message_type><id_client>5</id_client>"
                          "<client_type>2</client_type><id>%1</id><caller_ani>48111</caller_ani>"
                          "<display_name>%3</display_name><message_start>26-12-02 08:00:05</message_start>"
                          "<duration>%4</duration></voicemail_message>")
        .arg(id, type, name, duration);
}

// Takes the stack index, so uid 1 is passed as 11.
inline QVariantMap fromServer(int stackIndex)
{
    return {{QStringLiteral("pj_accId"), stackIndex},
            {QStringLiteral("from"), QStringLiteral("sip:cmd@127.0.0.1:5070")}};
}

} // namespace voicemail_test
