/*
 * Sets up group chat against a local HTTP server and tears it down again, for test classes that
 * derive from it. Requests leave the manager through the web API and are recorded by the server,
 * where calls() reads them back by method name. In the other direction, the manager reports to the
 * listener, which turns each call into a line of text, and to the provider, which counts
 * notifications. SetUp has to run the base class first, and TearDown has to let pending replies
 * finish before the module goes.
 */
#pragma once
// Group chat over the test HTTP server standing in for the group chat service: the manager and
// its web API sender as the module makes them, a provider of the product, and a listener that
// records what the manager tells.
#include "MessagingFixture.h"

#include "messaging/GroupChatManager.h"
#include "messaging/GroupChatModule.h"
#include "support/EventRecorder.h"
#include "support/OperatorHttpServer.h"
#include "webapi/WebAPI.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace messaging_test {

// Answers with fixed or empty values, so no contact is ever found; only notifications leave a
// trace.
struct Provider : messaging::GroupChatProviderProtocol {
    QVariantList getNativeContacts() override { return {}; }
    QVariant findContactWithLogin(const QString&) override { return {}; }
    QString getSortName(const QVariant&) override { return {}; }
    QString getGroupChatLogin(const QVariant&) override { return {}; }
    QString getMyGroupChatDisplayName() override { return QStringLiteral("Alice A"); }
    QVariant getDefaultSubAcc(const QVariant&) override { return {}; }
    void presentLocalNotificationForGroupChatMessage(const QVariant&) override { ++notified; }
    void handlePushMessage(const QVariantMap&) override {}
    int getMaximumParticipantsValue() override { return 10; }
    // Atomic, so a test may read it while another thread is counting.
    std::atomic<int> notified{0};
};

struct Listener : messaging::GroupChatMessageListenerProtocol {
    // Tests compare these texts literally, so a change of wording in the methods below breaks
    // them.
    testing_support::EventLog<QString> events;
    void onNewGroupChatContact(const messaging::GroupChatContactRef& g) override
    {
        events.push(QStringLiteral("new group %1").arg(g->chatId()));
    }
    void onUpdateGroupChatContact(const messaging::GroupChatContactRef& g) override
    {
        events.push(QStringLiteral("group %1 state %2").arg(g->chatId()).arg(g->state()));
    }
    void onNewGroupChatMessage(const messaging::GroupChatMessageRef& r) override
    {
        events.push(QStringLiteral("new row %1 state %2").arg(r->type()).arg(r->state()));
    }
    void onUpdateGroupChatMessage(const messaging::GroupChatMessageRef& r) override
    {
        events.push(QStringLiteral("row %1 state %2").arg(r->type()).arg(r->state()));
    }
};

// Over the message store's surroundings, or over a fixture built on them (the screens' own).
template <class Base = MessagingFixture> class GroupChatFixtureOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(server.start());
        module = std::make_unique<messaging::GroupChatModule>();
        module->bootSetup({});
        webapi::WebAPIConfig config;
        // The test server's address is plain HTTP, which has to be allowed explicitly.
        config.allowPlainHttp = true;
        api = std::make_shared<webapi::WebAPI>(config);
        manager()->setWebApi(std::static_pointer_cast<webapi::WebAPIProtocol>(api));
        manager()->setWebApiUrlString(server.url("/gc"));
        manager()->setProvider(provider);
        manager()->addListener(listener);
    }
    void TearDown() override
    {
        // A reply still under way could otherwise reach a manager that module.reset() has already
        // destroyed.
        Base::waitForReplies(api.get());
        module.reset();
        Base::TearDown();
    }

    messaging::GroupChatManager* manager() { return module->manager().get(); }

    // The requests of one service method, with their parameters.
    QList<QVariantMap> calls(const QString& method) const
    {
        // "gm" holds the method name and "pm" its parameters as JSON. Parameters that are not a
        // JSON object give an empty map, so the call is still counted.
        QList<QVariantMap> out;
        for (const auto& request : server.requests("/gc/gch.ashx"))
            if (request.form().queryItemValue("gm", QUrl::FullyDecoded) == method)
                out << QJsonDocument::fromJson(request.form().queryItemValue("pm", QUrl::FullyDecoded).toUtf8())
                           .object()
                           .toVariantMap();
        return out;
    }

    testing_support::OperatorHttpServer server;
    std::unique_ptr<messaging::GroupChatModule> module;
    std::shared_ptr<webapi::WebAPI> api;
    std::shared_ptr<Provider> provider = std::make_shared<Provider>();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

class GroupChatFixture : public GroupChatFixtureOn<> {};

} // namespace messaging_test
