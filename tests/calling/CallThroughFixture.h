#pragma once
// Calling tests with the engine faked, opened URLs and alerts recorded, and the call-through
// service in the registry.
#include "CallingFixture.h"
#include "FakeSipGate.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CallingAlerts.h"
#include "calling/ServiceHttp.h"
#include "platform/Composer.h"

#include <QList>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

class CallThroughFixture : public CallingFixture {
protected:
    void SetUp() override
    {
        CallingFixture::SetUp();
        gate = std::make_shared<FakeSipGate>();
        calling::SipGate::setCurrent(gate);
        platform::Composer::setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        calling::CallingAlerts::setPresenter([this](const calling::AlertRequest& alert) { alerts.append(alert); });
        calling::CallThroughCallMaker::registerToAskable();
    }

    void TearDown() override
    {
        // A reply still on its way would outlive the test and be reported as a leak.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return calling::ServiceHttp::network().findChildren<QNetworkReply*>().isEmpty(); }, 10000));
        calling::CallThroughCallMaker::unregisterFromAskable();
        calling::CallThroughCallMaker::setSupportsTelephony(false);
        calling::CallingAlerts::setPresenter(nullptr);
        platform::Composer::reset();
        calling::SipGate::setCurrent(nullptr);
        CallingFixture::TearDown();
    }

    std::shared_ptr<FakeSipGate> gate;
    QList<QUrl> opened;
    QList<calling::AlertRequest> alerts;
};
