#pragma once
// The boot table's function-object steps.
#include <QDateTime>

namespace app {

class Application;

class BootSteps {
public:
    static constexpr qint64 kDailyWindowSecs = 86400;
    static constexpr qint64 kMonthlyWindowSecs = 2592000;

    // "RFC5626InstanceId" = the device's global identifier.
    static void instanceId();
    static void groupChatWiring(Application& app);
    static void launchFinished(Application& app);
    // Hands the push that launched the process to the application once the push-call modules exist.
    static void launchPushHandOver(Application& app);
    // Daily and monthly usage counts to "analytics.mgr", each at most once per window.
    static void analyticsCounts(const QDateTime& now = QDateTime::currentDateTimeUtc());
    static void offlineHistoryHelper();
    // The push server's contact export reads the contacts store and its address book.
    static void aonContactsWiring();
};

} // namespace app
