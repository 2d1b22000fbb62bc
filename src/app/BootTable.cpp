#include "app/BootTable.h"

#include "accounts/MemberTransformer.h"
#include "accounts/MembersModule.h"
#include "app/AccountScreensWiring.h"
#include "app/AnalyticsModule.h"
#include "app/Application.h"
#include "app/BootSteps.h"
#include "app/CallScreenServices.h"
#include "app/ContactsPickerAdapter.h"
#include "app/MessagingPeopleChanges.h"
#include "calling/AccessNumbers.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CountryTransformer.h"
#include "calling/NumberTransformer.h"
#include "calling/SIPUIConnector.h"
#include "calling/ui/CallingScreens.h"
#include "calling/ui/DialpadViewController.h"
#include "connectivity/AlwaysOnlineModule.h"
#include "connectivity/ConnectivityBoot.h"
#include "connectivity/PushNotificationsService.h"
#include "contacts/AvatarsModule.h"
#include "contacts/ContactsModule.h"
#include "contacts/DisplayNameTransformer.h"
#include "contacts/ui/ContactsScreens.h"
#include "core/BootLoader.h"
#include "core/Utils.h"
#include "history/RecentCallsModule.h"
#include "history/ui/RecentsViewController.h"
#include "media/AmrNbToWav.h"
#include "media/MediaBoot.h"
#include "media/ui/CallVideoViews.h"
#include "media/ui/VideoDeviceCameras.h"
#include "messaging/AttachmentsModule.h"
#include "messaging/GroupChatModule.h"
#include "messaging/MessagesCenterModule.h"
#include "messaging/OfflineHistory.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/MessagingScreens.h"
#include "messaging/ui/TextTransformer.h"
#include "operator/AddOnsModule.h"
#include "operator/BalanceManager.h"
#include "operator/CallRatesManager.h"
#include "operator/ui/AddOnsViewController.h"
#include "presence/PresenceModule.h"
#include "presence/RichCommunicationSuite.h"
#include "presence/ui/PresenceScreens.h"
#include "profile/ui/ProfileScreens.h"
#include "shell/DorvoViews.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipBoot.h"
#include "voicemail/VoicemailManager.h"
#include "voicemail/ui/VoicemailScreen.h"
#include "webapi/WebAPI.h"
#include "widgets/GUICustomizer.h"
#include "widgets/media/AudioPlayerViewController.h"
#include "widgets/media/AudioRecorderViewController.h"

#include "core/BadgesManager.h"

namespace app {

namespace {
const auto kFullStartOnly = BootTable::fullStartOnly();
const auto kBothStarts = BootTable::bothStarts();
const auto kPushCallOnly = BootTable::pushCallOnly();
const auto kEveryMode = BootTable::everyMode();
constexpr bool kCaller = true;
constexpr bool kBackground = false;
} // namespace

QMap<int, qint64> BootTable::fill(core::BootLoader& loader, Application& app)
{
    using core::BootClass;
    QMap<int, qint64> row;
    const core::ObjectRef target = app.bindTarget();
    const auto bindTo = [&](int number, const char* selector, void (Application::*setter)(const QVariant&)) {
        loader.bind(row.value(number), target, QLatin1String(selector),
                    [&app, setter](const QVariant& value) { (app.*setter)(value); });
    };

    row[1] = loader.add(BootClass::of<widgets::GUICustomizer>(QStringLiteral("GUICustomizer")), 10, kEveryMode, {},
                        false, kCaller);
    bindTo(1, "setGuiCustomizer", &Application::setGuiCustomizer);
    // Calling: rows 2 and 9 register the number and country transformers, rows 10-11 the
    // call-through services (every mode, 10, background).
    const auto classOperation = [&loader](core::BootClass type, const char* selector, std::function<void()> run) {
        return loader.add(std::move(type).withClassOperation(QLatin1String(selector),
                                                             [run = std::move(run)] {
                                                                 run();
                                                                 return QVariant();
                                                             }),
                          10, kEveryMode, QLatin1String(selector), true, kBackground);
    };
    row[2] = classOperation(BootClass::of<calling::NumberTransformer>(QStringLiteral("NumberTransformer")),
                            "registerAsTransformer", &calling::NumberTransformer::registerAsTransformer);
    row[3] = loader.add(BootClass::of<sip::SipAccountIdTransformer>(QStringLiteral("SipAccountIdTransformer"))
                            .withClassOperation(QStringLiteral("registerAsTransformer"),
                                                [] {
                                                    sip::SipAccountIdTransformer::registerAsTransformer();
                                                    return QVariant();
                                                }),
                        10, kEveryMode, QStringLiteral("registerAsTransformer"), true, kBackground);
    // Rows 4-5: IntoCallableTransformer, SmsOwnerToContactV2Transformer registerAsTransformer
    // (every mode, 10, background).
    row[6] = loader.add(BootClass::of<accounts::MemberTransformer>(QStringLiteral("MemberTransformer"))
                            .withClassOperation(QStringLiteral("registerAsTransformer"),
                                                [] {
                                                    accounts::MemberTransformer::registerAsTransformer();
                                                    return QVariant();
                                                }),
                        10, kEveryMode, QStringLiteral("registerAsTransformer"), true, kBackground);
    // The emoticon tables are the rich-text transformer's vocabulary: read before it is asked.
    row[7] = classOperation(BootClass::of<messaging::TextTransformer>(QStringLiteral("TextTransformer")),
                            "registerAsTransformer", [] {
                                messaging::EmoKeyboard::initialize_emojiIcons();
                                messaging::TextTransformer::registerAsTransformer();
                                messaging::MessagingScreens::install();
                                app::installMessagingPeopleChanges();
                            });
    row[8] = classOperation(BootClass::of<contacts::DisplayNameTransformer>(QStringLiteral("DisplayNameTransformer")),
                            "registerAsTransformer", &contacts::DisplayNameTransformer::registerAsTransformer);
    row[9] = classOperation(BootClass::of<calling::CountryTransformer>(QStringLiteral("CountryTransformer")),
                            "registerAsTransformer", &calling::CountryTransformer::registerAsTransformer);
    row[10] = classOperation(BootClass::of<calling::CallThroughNumbers>(QStringLiteral("CallThroughNumbers")),
                             "registerToAskable", &calling::CallThroughNumbers::registerToAskable);
    row[11] = classOperation(BootClass::of<calling::CallThroughCallMaker>(QStringLiteral("CallThroughCallMaker")),
                             "registerToAskable", &calling::CallThroughCallMaker::registerToAskable);
    row[12]
        = loader.add(BootClass::of<operator_services::AddOnsModule>(QStringLiteral("AddOnsModule")), kFullStartOnly);
    // The "topup" page's screen, whether or not the shop is installed.
    loader.addBlock([] { operator_ui::AddOnsViewController::registerScreen(); }, kFullStartOnly, 100, core::BootSetup,
                    kCaller);
    row[13]
        = loader.add(BootClass::of<webapi::WebAPI>(QStringLiteral("WebAPI")), 10, kFullStartOnly, {}, false, kCaller);
    bindTo(13, "setMainWebApi", &Application::setMainWebApi);
    row[14] = loader.add(BootClass::of<operator_services::BalanceManager>(QStringLiteral("BalanceManager")),
                         kFullStartOnly);
    bindTo(14, "setBalanceManager", &Application::setBalanceManager);
    row[15]
        = loader.add(BootClass::of<voicemail::VoicemailManager>(QStringLiteral("VoicemailManager")), kFullStartOnly);
    bindTo(15, "setVoicemailManager", &Application::setVoicemailManager);
    row[16] = loader.add(
        BootClass::of<sip::BackgroundServiceAndAudioHelper>(QStringLiteral("BackgroundServiceAndAudioHelper")), 0,
        kEveryMode, {}, false, kCaller);
    bindTo(16, "setBsh", &Application::setBsh);
    row[17] = loader.add(BootClass::of<contacts::ContactsModule>(QStringLiteral("ContactsCore")), kBothStarts);
    row[18] = loader.addBlock([] { contacts::ContactsModule::addAutoimportEntries(); }, kBothStarts, 10, core::BootBind,
                              kCaller);
    // The contacts page and picker in the screen registry, before the shell builds its pages, and
    // the dial pad's actions that add its number to the contacts.
    loader.addBlock(
        [] {
            contacts_ui::ContactsScreens::install();
            ContactsPickerAdapter::install();
            calling_ui::DialpadViewController::setContactActions(
                {&contacts_ui::ContactsScreens::createContactWithCallItem,
                 &contacts_ui::ContactsScreens::addToExistingContact});
        },
        kBothStarts, 0, core::BootInit, kCaller);
    // The import screen hears the importer (made in the store's setup) in every start.
    loader.addBlock([] { contacts_ui::ContactsScreens::installImportScreen(); }, kEveryMode, 100, core::BootBind,
                    kCaller);
    row[19] = loader.add(BootClass::of<contacts::AvatarsModule>(QStringLiteral("AvatarsModule")), kBothStarts);
    // Its bind step requires the SIP engine ("sipManager.instance", row 26, made in INIT).
    row[20] = loader.add(BootClass::of<accounts::MembersModule>(QStringLiteral("MembersModule")), kBothStarts);
    bindTo(20, "setAccountsManager", &Application::setAccountsManager);
    row[21] = loader.addBlock([] { BootSteps::instanceId(); }, kBothStarts, 1000 - 10, core::BootInit, kBackground);
    row[22] = loader.add(BootClass::of<operator_services::CallRatesManager>(QStringLiteral("CallRatesManager")),
                         kFullStartOnly);
    bindTo(22, "setCallRatesManager", &Application::setCallRatesManager);
    row[23] = loader.add(BootClass::of<messaging::MessagesCenterModule>(QStringLiteral("MessagesCenterModule")),
                         kBothStarts);
    row[24] = loader.add(BootClass::of<history::RecentCallsModule>(QStringLiteral("RecentCallsModule")), kBothStarts);
    // Row 25: SIPUIConnector through addCallScreenBridge, together with rows 19 and 26 that it needs.
    row[25] = addCallScreenBridge(loader, app, [] {
        auto bridge = calling::SIPUIConnector::getInstance();
        CallScreenServices::wire(*bridge);
        calling_ui::CallingScreens::install(*bridge);
        return bridge;
    });
    // The profile pages and the own presence header of the "more" menu, made by the shell by name.
    loader.addBlock(
        [] {
            presence_ui::PresenceScreens::install();
            profile_ui::ProfileScreens::install();
        },
        kBothStarts, 0, core::BootInit, kCaller);
    // The recents and voicemail pages, for the shell to build.
    loader.addBlock(
        [] {
            history_ui::RecentsViewController::registerScreen();
            voicemail_ui::VoicemailScreen::registerScreen();
        },
        kEveryMode, 0, core::BootInit, kCaller);
    // The log-in and sign-up screens, before the shell shows its first page.
    loader.addBlock([] { AccountScreensWiring::install(); }, kEveryMode, 0, core::BootInit, kCaller);
    // Our codecs and the audio session's loop: in INIT, before the SIP engine starts a stack.
    loader.addBlock([] { media::MediaBoot::install(); }, kEveryMode, 0, core::BootInit, kCaller);
    loader.addBlock(
        [] {
            media::ui::installCallVideoViews();
            // Calls take their cameras' pictures through the video device.
            media::ui::installVideoDevice();
        },
        kEveryMode, 0, core::BootInit, kCaller);
    // The media kit's screens that other screens open by name.
    loader.addBlock(
        [] {
            widgets::AudioPlayerViewController::registerScreen();
            widgets::AudioPlaybackViewController::setAmrConverter(media::amrNB_to_wav);
        },
        kEveryMode, 0, core::BootInit, kCaller);
    // The background strategies and the network controller, before the engine's setup.
    loader.addBlock([] { connectivity::ConnectivityBoot::install(); }, kEveryMode, 0, core::BootInit, kCaller);
    row[26] = loader.add(BootClass::of<sip::SipBoot>(QStringLiteral("SipBoot")), kBothStarts);
    bindTo(26, "setSipManager", &Application::setSipManager);
    row[27] = loader.add(BootClass::of<core::BadgesManager>(QStringLiteral("BadgesManager")), 1000, kEveryMode, {},
                         false, kCaller);
    bindTo(27, "setBadgesManager", &Application::setBadgesManager);
    // It appends to the SIP engine object (row 26): like row 25 it goes on the caller list.
    row[28] = loader.add(BootClass::of<presence::RichCommunicationSuite>(QStringLiteral("RichCommunicationSuite"))
                             .withClassOperation(QStringLiteral("setupAndEnable"),
                                                 [] {
                                                     presence::RichCommunicationSuite::setupAndEnable();
                                                     return QVariant();
                                                 }),
                         1000, kBothStarts, QStringLiteral("setupAndEnable"), true, kCaller);
    row[29] = loader.addMethod(QStringLiteral("afterCallToParkingStartupFirst"), &app, 98, core::BootEnd, kBothStarts,
                               kCaller);
    row[30]
        = loader.addMethod(QStringLiteral("afterCallToParkingStartup"), &app, 99, core::BootEnd, kBothStarts, kCaller);
    row[31] = loader.add(BootClass::of<messaging::AttachmentsModule>(QStringLiteral("AttachmentsModule")), kBothStarts);
    row[32] = loader.add(BootClass::of<connectivity::AlwaysOnlineModule>(QStringLiteral("AlwaysOnlineModule")),
                         kBothStarts);
    loader.addBlock([] { BootSteps::aonContactsWiring(); }, kBothStarts, 1100, core::BootBind, kCaller);
    row[33] = loader.add(BootClass::of<presence::PresenceModule>(QStringLiteral("PresenceModule")), kBothStarts);
    row[34] = loader.add(BootClass::of<AnalyticsModule>(QStringLiteral("AnalyticsModule")), kFullStartOnly);
    row[35] = loader.add(
        BootClass::of<connectivity::PushNotificationsService>(QStringLiteral("PushNotificationsService")), kBothStarts);
    // Row 36: only with "offlineHistory.enabled"; its setup registers the service that the
    // store's bind step (row 23) wires into.
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.enabled")).toBool())
        row[36] = loader.add(BootClass::of<messaging::OfflineHistory>(QStringLiteral("OfflineHistory")), 1010,
                             kBothStarts, {}, false, kCaller);
    // Row 37: only with "groupChat.enabled"; row 40 wires what it makes.
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("groupChat.enabled")).toBool())
        row[37] = loader.add(BootClass::of<messaging::GroupChatModule>(QStringLiteral("GroupChatModule")), kBothStarts);
    row[38] = loader.add(BootClass::of<shell::DorvoViews>(QStringLiteral("DorvoViews")), kEveryMode);
    bindTo(38, "setDorvoViews", &Application::setDorvoViews);
    // Row 39: contacts-import screen step (every mode, 100, caller, BIND).
    row[40] = loader.addBlock([&app] { BootSteps::groupChatWiring(app); }, kEveryMode, 1100, core::BootEnd, kCaller);
    // On the caller list, not the background one: it posts to the SIP engine, which the caller
    // list makes (row 26); from the background list it could run before the engine exists.
    row[41] = loader.addBlock([&app] { BootSteps::launchFinished(app); }, kEveryMode, 1100, core::BootEnd, kCaller);
    row[42]
        = loader.addBlock([&app] { BootSteps::launchPushHandOver(app); }, kPushCallOnly, 1100, core::BootEnd, kCaller);
    row[43] = loader.addBlock([] { BootSteps::analyticsCounts(); }, kFullStartOnly, 1100, core::BootEnd, kCaller);
    row[44] = loader.addBlock([] { BootSteps::offlineHistoryHelper(); }, kEveryMode, 1100, core::BootEnd, kCaller);
    return row;
}

qint64 BootTable::addCallScreenBridge(core::BootLoader& loader, Application& app, std::function<core::ObjectRef()> make)
{
    return loader.addBlock([&app, make = std::move(make)] { app.setSipUiConnector(core::ref(make())); }, kBothStarts,
                           1200, core::BootBind, kCaller);
}

} // namespace app
