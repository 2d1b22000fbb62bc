/*
 * Renders a named screen with made-up calls into an image, or saves that image through the widget
 * library. The screen is built with empty services, shown, given time to process events and then
 * grabbed, so it needs a running application.
 */
#include "history/ui/RecentsScenes.h"

#include "history/RecentCallState.h"
#include "history/ui/RecentCallController.h"

#include "widgets/ScreenPicture.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>

namespace history_ui {

QStringList RecentsScenes::names() { return {QStringLiteral("recentDetails")}; }

QImage RecentsScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    // The animation switch outlives this call, so its state is remembered here and put back after
    // the grab. A duration above zero counts as on.
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    const QDateTime now = QDateTime::currentDateTime();
    QList<history::Recent2Call> calls;
    // State and age in seconds: ten minutes, one hour and 26 hours, the last of which falls on an
    // earlier day.
    const std::pair<qint32, qint64> samples[]
        = {{history::rcsMissed, 600}, {history::rcsInAswered, 3600}, {history::rcsOutAnswered, 26 * 3600}};
    for (const auto& [state, ago] : samples) {
        history::Recent2Call call;
        call.callState = state;
        call.remoteSipUri = QStringLiteral("sip:bob@sip.example.com");
        call.mySipUri = QStringLiteral("sip:alice@sip.example.com");
        call.time = now.addSecs(-ago);
        if (state == history::rcsInAswered)
            call.recordings = QStringList{QStringLiteral("recording_2026-12-01-10-00-00.wav")};
        calls << call;
    }
    RecentsServices services; // nothing behind it: no contact, no player
    RecentCallController details(calls, services);
    // Takes the smaller value per dimension: a 300 x 500 window gives 300 x 436.
    details.resize(widgets::Environment::keyWindowBounds().size().boundedTo(QSize(320, 436)));
    details.show();
    // Lets queued layout and paint work run before the picture is taken.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QImage picture = details.grab().toImage();
    widgets::Environment::setAnimationsEnabled(animated);
    return picture;
}

bool RecentsScenes::save(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace history_ui
