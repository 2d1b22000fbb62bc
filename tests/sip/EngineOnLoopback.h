#pragma once
// A started engine on 127.0.0.1 with one stack account and its entry in the engine's table, and
// a recorder of hub states; for tests with a SIPp peer.
#include "core/RunLoopingThread.h"
#include "platform/UserDefaults.h"
#include "sip/InfoCenter.h"
#include "sip/SIP.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "support/EventRecorder.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"

#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

namespace sip_test {

struct HubState {
    QString state;
    QVariantMap data;
    bool onCoreThread = false;
};

class HubRecorder : public sip::InfoCenterProtocol, public testing_support::EventLog<HubState> {
public:
    explicit HubRecorder(QObject* coreContext)
        : core(coreContext)
    {
    }
    void updateState(const QString& state, const QString&, const QVariantMap& data) override
    {
        // A main-thread delivery may run after its engine (and core thread) is gone.
        push({state, data, core && QThread::currentThread() == core->thread()});
    }
    QStringList states() const
    {
        return read([](const std::vector<HubState>& all) {
            QStringList out;
            for (const auto& s : all)
                out << s.state;
            return out;
        });
    }

private:
    QPointer<QObject> core;
};

class EngineOnLoopback : public ::testing::Test {
protected:
    void startEngine(const QVariantMap& extraDefaults = {})
    {
        const QStringList keys{"sipPort", "boundAddr", "useSystemDNS", "enableUnsolicitedMwi"};
        for (const QString& key : keys)
            platform::UserDefaults::standard().removeObject(key);
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject("boundAddr", "127.0.0.1");
        defaults.setObject("useSystemDNS", true);
        port = testing_support::freeSipPort();
        ASSERT_GT(port, 0);
        defaults.setObject("sipPort", port);
        for (auto it = extraDefaults.begin(); it != extraDefaults.end(); ++it)
            defaults.setObject(it.key(), it.value());
        boot = std::make_unique<sip::SipBoot>();
        ASSERT_TRUE(engine().start());
        mwiStates = std::make_shared<HubRecorder>(engine().sipCoreThread()->context());
        rawStates = std::make_shared<HubRecorder>(engine().sipCoreThread()->context());
        engine().infoCenter().addDelegate(mwiStates, sip::kInfoCenterCategorySipMwi);
        engine().infoCenter().addDelegate(rawStates, sip::kInfoCenterCategoryRawSIP);
    }
    void TearDown() override
    {
        boot.reset();
        platform::UserDefaults::standard().removeObject("enableUnsolicitedMwi");
    }

    sip::SIP& engine() { return *boot->sipManager(); }

    // The stack account and its engine entry ("server" given); the entry comes first so that a
    // NOTIFY arriving at once finds it. Index 0: the first account of the engine.
    int addAccount(stack::AccountConfig cfg, const QString& server)
    {
        engine().accountTable()->add(std::make_shared<sip::SipAccount>(7, 0, QVariantMap{{"server", server}}));
        int index = -1;
        EXPECT_EQ(engine().endpoint()->addAccount(cfg, true, &index), stack::Status::Success);
        EXPECT_EQ(index, 0);
        return index;
    }

    // An out-of-dialog NOTIFY message summary (waiting, then the Voice-Message line, a blank
    // line between them) from voicemail@fromHost to the user, sent from fromPort (0: any); the
    // SIPp trace with the answer.
    QString sendSummary(const QString& fromHost, const QString& voiceMessage, const QString& toUser = "alice",
                        int fromPort = 0)
    {
        testing_support::Sipp peer(QStringLiteral("notify_uac.xml"),
                                   {"-s", toUser, QStringLiteral("127.0.0.1:%1").arg(port), "-key", "fromhost",
                                    fromHost, "-key", "ctype", "application/simple-message-summary", "-key", "body1",
                                    "Messages-Waiting: yes", "-key", "body2", voiceMessage});
        if (fromPort > 0)
            peer.choosePort(fromPort);
        QString error;
        EXPECT_TRUE(peer.start(&error)) << error.toStdString();
        EXPECT_EQ(peer.waitFinished(15000), 0) << peer.output().toStdString();
        return peer.output();
    }

    testing_support::LogCapture log;
    int port = 0;
    std::unique_ptr<sip::SipBoot> boot;
    std::shared_ptr<HubRecorder> mwiStates, rawStates;
};

} // namespace sip_test
