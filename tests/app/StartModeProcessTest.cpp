#include "SoftphoneRun.h"
#include "app/DeclaredKeys.h"
#include "core/ServiceKey.h"
#include "support/TestPaths.h"
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProcessCase {
    const char* name;
    QByteArray payload; // empty: no --push
    QString mode;
    QString alsoLogged;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

class StartModeProcess : public ::testing::TestWithParam<ProcessCase> {};

// The real program, launched by a push file as the platform would launch it.
TEST_P(StartModeProcess, BootsInTheModeOfItsLaunch)
{
    const auto& c = GetParam();
    QTemporaryDir home;
    QStringList arguments;
    if (!c.payload.isNull()) {
        QFile file(home.filePath("payload.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.payload);
        file.close();
        arguments << "--push" << file.fileName();
    }
    arguments << "--verbose"
              << "--exit-after-boot";
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home.path());
    process.setProcessEnvironment(env);
    process.start(testing_support::buildPath(QStringLiteral("src/app/softphone")), arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("Booting in mode " + c.mode)) << log.toStdString();
    EXPECT_TRUE(log.contains("Boot ended")) << log.toStdString();
    EXPECT_TRUE(log.contains("applicationWillTerminate")) << log.toStdString();
    if (!c.alsoLogged.isEmpty()) {
        EXPECT_TRUE(log.contains(c.alsoLogged)) << log.toStdString();
    }
}

// Declared registry names that a start of the demonstration operator leaves without provider.
QStringList unprovidedAfterBoot(const QString& mode)
{
    // In every start: modules its settings leave off (group chat, server history, rating, PBX),
    // sources registered only while their screen is up (scanner, profile, address book), and
    // names nothing registers yet. The contacts store's call-item finder is not the finder the
    // group chat asks for: the group chat finds no contact by login (left as it is for now).
    const QStringList common
        = {R"(purpose "groupChat.msg.inTransform": no transformer)",
           R"(purpose "groupChat.msg.outTransform": no transformer)",
           R"(service "application.rateApp" (core::CallTimeCollector): not registered)",
           R"(service "ctxCore.callItemFinder" (app::CallItemFinderProtocol): registered with another type)",
           R"(service "groupChat.mgr" (messaging::GroupChatManager): not registered)",
           R"(service "offline.history.mgr.instance" (sip::OfflineHistoryProtocol): not registered)",
           R"(service "pbx.helper" (presence_ui::PbxHelper): not registered)",
           R"(service "sipCore.manip" (sip::SipHeadersManipulator): not registered)",
           R"(service "sipManager.net.ctrl" (QObject): not registered)",
           R"(service "sipManager.net.ctrl.events" (core::EventLogger): not registered)",
           R"(value "QRScanner" (QVariant): not registered)",
           R"(value "TypingManager.instance" (QVariant): not registered)",
           R"(value "cellular.carrier.isoCountryCode" (QVariant): not registered)",
           R"(value "ctxCore.abInstance" (QVariant): not registered)",
           R"(value "ctxCore.companyDirectoryInstance" (QVariant): not registered)",
           R"(value "fileTransfer.mgr" (QVariant): not registered)",
           R"(value "profileSelectedAccount" (QVariant): not registered)",
           R"(value "profileSelectedAccountUid" (long long): not registered)"};
    // A pushed call's start builds no shop, balance, rates, voicemail or analytics.
    const QStringList fullStartOnly
        = {R"(service "addons.manager" (operator_services::AddOnsManager): not registered)",
           R"(service "analytics.mgr" (app::AnalyticsManagerProtocol): not registered)",
           R"(service "analytics.mgr" (core::ScreenAnalytics): not registered)",
           R"(service "balance.mgr.instance" (calling::BalanceService): not registered)",
           R"(service "callRates.mgr.instance" (calling::CallRatesService): not registered)",
           R"(service "voicemail.mgr.instance" (app::VoicemailListing): not registered)",
           R"(service "voicemail.mgr.instance" (voicemail::VoicemailManager): not registered)",
           R"(value "addons.addOnsManager.fetching" (bool): not registered)",
           R"(value "addons.addOnsManager.restoring" (bool): not registered)",
           R"(value "addons.payments" (bool): not registered)"};
    return mode == "push-call" ? common + fullStartOnly : common;
}

// After the real program's boot, every declared registry name and conversion purpose has its
// provider, save those the start mode is known to leave out.
TEST_P(StartModeProcess, EveryDeclaredNameHasItsProviderAfterBoot)
{
    const auto& c = GetParam();
    QTemporaryDir home;
    QStringList arguments{"--verbose", "--exit-after-boot"};
    if (!c.payload.isNull()) {
        QFile file(home.filePath("payload.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.payload) == c.payload.size());
        arguments << "--push" << file.fileName();
    }
    const app_test::Finished run = app_test::runSoftphone(home.path(), arguments);
    const QString& log = run.err;
    ASSERT_EQ(run.status, 0) << log.toStdString();
    ASSERT_TRUE(log.contains("Booting in mode " + c.mode)) << log.toStdString();

    const auto counted = QRegularExpression(QStringLiteral("Registry check: (\\d+) names declared")).match(log);
    ASSERT_TRUE(counted.hasMatch()) << log.toStdString();
    // The program checked what this test sees declared: every folder's keys.
    EXPECT_EQ(counted.captured(1).toULongLong(), core::KeyBase::declarations().size());

    QStringList found;
    const QRegularExpression line(QStringLiteral("Registry check: ((?:service|value|purpose) .*)$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(log); it.hasNext();)
        found << it.next().captured(1).trimmed();
    QStringList expected = unprovidedAfterBoot(c.mode);
    expected.sort();
    found.sort();
    EXPECT_EQ(found, expected) << "found:\n" << found.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Launches, StartModeProcess,
    ::testing::Values(ProcessCase{"noPush", QByteArray(), "normal", ""},
                      ProcessCase{"incomingCall", R"({"aps":{"alert":{"loc-key":"ic"}},"ci":"c1"})", "push-call",
                                  "Boot END step launchPushHandOver"},
                      ProcessCase{"groupChat", R"({"aps":{"alert":{"loc-key":"gc_gm"}},"gid":42})", "normal", ""},
                      ProcessCase{"malformed", "{not json", "normal", "Launch options not usable"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
