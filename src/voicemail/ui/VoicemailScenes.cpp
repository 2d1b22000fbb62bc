/*
 * Renders the new message list to an image without touching the user's accounts or files. render()
 * builds a made-up account, a voicemail manager over a temporary folder and a real
 * VoicemailScreen, feeds in three records and grabs the resulting page. save() hands that image to
 * the shared picture writer.
 */
#include "voicemail/ui/VoicemailScenes.h"

#include "voicemail/VoicemailManager.h"
#include "voicemail/VoicemailSrcExpanded.h"
#include "voicemail/ui/VoicemailScreen.h"

#include "accounts/Member.h"
#include "widgets/ScreenPicture.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace voicemail_ui {

namespace {

// The cell reads only the number, name, start and duration; the other four keys complete the set
// of eight that a parsed server record has.
QVariantMap message(const QString& id, const QString& name, const QString& number, const QString& start,
                    const QString& duration)
{
    return {{QStringLiteral("message_type"), QStringLiteral("1")},
            {QStringLiteral("id_clinet"), QStringLiteral("5")},
            {QStringLiteral("client_type"), QStringLiteral("2")},
            {QStringLiteral("id"), id},
            {QStringLiteral("caller_ani"), number},
            {QStringLiteral("display_name"), name},
            {QStringLiteral("message_start"), start},
            {QStringLiteral("duration"), duration}};
}

} // namespace

QStringList VoicemailScenes::names() { return {QStringLiteral("voicemailList")}; }

QImage VoicemailScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    const bool animated = widgets::Environment::animationDuration() > 0;
    // Switched off so that the grab does not catch a page in motion. The setting is global, so a
    // return added between here and the end must restore it too.
    widgets::Environment::setAnimationsEnabled(false);
    // A service of its own over sample files, apart from the running one.
    QTemporaryDir dir;
    auto account
        = accounts::Member::create(1, QStringLiteral("alice"), QStringLiteral(""), QStringLiteral("sip.example.com"));
    // The screen's constructor derives the type from this value again: 1 leads to type 2, the
    // server list. Without it the value would count as 0 and the screen would set type 1, which
    // has no list.
    account->setValueForKey(1, QStringLiteral("vmType"));
    voicemail::VoicemailEnvironment env;
    env.defaultAccount = [account] { return account; };
    env.accountByUid = [account](qint64 uid) { return uid == account->uid() ? account : nullptr; };
    env.folder = dir.path();
    auto manager = std::make_shared<voicemail::VoicemailManager>(env);
    manager->setVoicemail(2, 1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString format = QStringLiteral("yy-MM-dd HH:mm:ss");
    if (const auto source
        = std::dynamic_pointer_cast<voicemail::VoicemailSrcExpanded>(manager->getVoicemailSrcForAccount(1)))
        source->saveNewVoicemails({
            // The durations cover the three text forms, seconds, minutes and hours, and the second
            // record has no name, so its row shows the number.
            message(QStringLiteral("16"), QStringLiteral("Bob Smith"), QStringLiteral("48111"),
                    now.addDays(-3).toString(format), QStringLiteral("42")),
            message(QStringLiteral("17"), QString(), QStringLiteral("48222333"), now.addDays(-1).toString(format),
                    QStringLiteral("61")),
            message(QStringLiteral("18"), QStringLiteral("Carol Jones"), QStringLiteral("48444"),
                    now.addSecs(-1800).toString(format), QStringLiteral("3723")),
        });
    // The null is the accounts manager: the screen then follows no real accounts and keeps to the
    // sample one.
    VoicemailScreen screen(manager, nullptr);
    QWidget host;
    host.resize(320, 436);
    QWidget* list = screen.makeListPage(1);
    list->setParent(&host);
    list->setGeometry(host.rect());
    host.show();
    screen.rebuildViewOnMainThread();
    // A few rounds let layout and paint events, and those they post in turn, run before the grab.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QImage picture = list->grab().toImage();
    widgets::Environment::setAnimationsEnabled(animated);
    return picture;
}

bool VoicemailScenes::save(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace voicemail_ui
