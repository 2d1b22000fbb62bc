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

enum class BootList { kCaller, kBackground };

// After building, the application gets the object through its setter (named for descriptions).
struct AppBinding {
    const char* selector = nullptr;
    void (Application::*setter)(const QVariant&) = nullptr;
};

// A module: a class the loader builds (and, when Bootable, walks through the phases). Without a
// priority, the class's own priority and list hold.
struct ModuleRow {
    int number = 0;
    core::BootClass type{};
    std::optional<QStringList> modes{};
    std::optional<qint64> priority{};
    BootList list = BootList::kCaller;
    AppBinding bind{};
};

// A class whose class-level operation, run when the entry is built, registers what the class
// offers (its conversions, its registry entries): every mode, 10, on the background list unless
// the row says otherwise.
struct RegistrationRow {
    int number = 0;
    core::BootClass type{};
    const char* operation = "registerAsTransformer";
    std::function<void()> run{};
    std::optional<QStringList> modes = kEveryMode;
    qint64 priority = 10;
    BootList list = BootList::kBackground;
};

// A function run in one phase.
struct StepRow {
    int number = 0;
    std::function<void()> run{};
    std::optional<QStringList> modes{};
    qint64 priority = 0;
    int phase = core::BootInit;
    BootList list = BootList::kCaller;
};

// Screens put into the screen registry (or their wiring), on the caller list before the shell
// builds its pages from it.
struct ScreensRow {
    std::function<void()> install{};
    std::optional<QStringList> modes{};
    qint64 priority = 0;
    int phase = core::BootInit;
};

// An operation of the application run in one phase.
struct MethodRow {
    int number = 0;
    const char* selector = nullptr;
    std::optional<QStringList> modes{};
    qint64 priority = 0;
    int phase = core::BootEnd;
    BootList list = BootList::kCaller;
};

// Adds rows to the loader in table order and keeps the loader id of each numbered row.
class Rows {
public:
    Rows(core::BootLoader& loader, Application& app)
        : loader(loader)
        , app(app)
    {
    }

    void add(const ModuleRow& r)
    {
        const qint64 id = r.priority ? loader.add(r.type, *r.priority, r.modes, {}, false, caller(r.list))
                                     : loader.add(r.type, r.modes);
        keep(r.number, id);
        if (r.bind.setter)
            loader.bind(id, app.bindTarget(), QLatin1String(r.bind.selector),
                        [&app = app, setter = r.bind.setter](const QVariant& value) { (app.*setter)(value); });
    }
    void add(const RegistrationRow& r)
    {
        const QString operation = QLatin1String(r.operation);
        core::BootClass type = r.type;
        type.withClassOperation(operation, [run = r.run] {
            run();
            return QVariant();
        });
        keep(r.number, loader.add(type, r.priority, r.modes, operation, true, caller(r.list)));
    }
    void add(const StepRow& r) { keep(r.number, loader.addBlock(r.run, r.modes, r.priority, r.phase, caller(r.list))); }
    void add(const ScreensRow& r) { loader.addBlock(r.install, r.modes, r.priority, r.phase, true); }
    void add(const MethodRow& r)
    {
        keep(r.number, loader.addMethod(QLatin1String(r.selector), &app, r.priority, r.phase, r.modes, caller(r.list)));
    }
    // A row the table adds through a function of its own.
    void addNumbered(int number, qint64 id) { keep(number, id); }

    QMap<int, qint64> numbered;

private:
    static bool caller(BootList list) { return list == BootList::kCaller; }
    void keep(int number, qint64 id)
    {
        if (number)
            numbered[number] = id;
    }

    core::BootLoader& loader;
    Application& app;
};

template <class T> core::BootClass type(const char* name) { return core::BootClass::of<T>(QLatin1String(name)); }

} // namespace

QMap<int, qint64> BootTable::fill(core::BootLoader& loader, Application& app)
{
    using B = BootList;
    Rows t(loader, app);
    t.add(ModuleRow{.number = 1,
                    .type = type<widgets::GUICustomizer>("GUICustomizer"),
                    .modes = kEveryMode,
                    .priority = 10,
                    .bind = {"setGuiCustomizer", &Application::setGuiCustomizer}});
    // Calling: rows 2 and 9 register the number and country transformers, rows 10-11 the
    // call-through services.
    t.add(RegistrationRow{.number = 2,
                          .type = type<calling::NumberTransformer>("NumberTransformer"),
                          .run = &calling::NumberTransformer::registerAsTransformer});
    t.add(RegistrationRow{.number = 3,
                          .type = type<sip::SipAccountIdTransformer>("SipAccountIdTransformer"),
                          .run = &sip::SipAccountIdTransformer::registerAsTransformer});
    // Rows 4-5: IntoCallableTransformer, SmsOwnerToContactV2Transformer registerAsTransformer
    // (every mode, 10, background).
    t.add(RegistrationRow{.number = 6,
                          .type = type<accounts::MemberTransformer>("MemberTransformer"),
                          .run = &accounts::MemberTransformer::registerAsTransformer});
    // The emoticon tables are the rich-text transformer's vocabulary: read before it is asked.
    t.add(RegistrationRow{.number = 7, .type = type<messaging::TextTransformer>("TextTransformer"), .run = [] {
                              messaging::EmoKeyboard::initialize_emojiIcons();
                              messaging::TextTransformer::registerAsTransformer();
                          }});
    t.add(ScreensRow{.install =
                         [] {
                             messaging::MessagingScreens::install();
                             app::installMessagingPeopleChanges();
                         },
                     .modes = kEveryMode});
    t.add(RegistrationRow{.number = 8,
                          .type = type<contacts::DisplayNameTransformer>("DisplayNameTransformer"),
                          .run = &contacts::DisplayNameTransformer::registerAsTransformer});
    t.add(RegistrationRow{.number = 9,
                          .type = type<calling::CountryTransformer>("CountryTransformer"),
                          .run = &calling::CountryTransformer::registerAsTransformer});
    t.add(RegistrationRow{.number = 10,
                          .type = type<calling::CallThroughNumbers>("CallThroughNumbers"),
                          .operation = "registerToAskable",
                          .run = &calling::CallThroughNumbers::registerToAskable});
    t.add(RegistrationRow{.number = 11,
                          .type = type<calling::CallThroughCallMaker>("CallThroughCallMaker"),
                          .operation = "registerToAskable",
                          .run = &calling::CallThroughCallMaker::registerToAskable});
    t.add(ModuleRow{
        .number = 12, .type = type<operator_services::AddOnsModule>("AddOnsModule"), .modes = kFullStartOnly});
    // The "topup" page's screen, whether or not the shop is installed.
    t.add(ScreensRow{.install = [] { operator_ui::AddOnsViewController::registerScreen(); },
                     .modes = kFullStartOnly,
                     .priority = 100,
                     .phase = core::BootSetup});
    t.add(ModuleRow{.number = 13,
                    .type = type<webapi::WebAPI>("WebAPI"),
                    .modes = kFullStartOnly,
                    .priority = 10,
                    .bind = {"setMainWebApi", &Application::setMainWebApi}});
    t.add(ModuleRow{.number = 14,
                    .type = type<operator_services::BalanceManager>("BalanceManager"),
                    .modes = kFullStartOnly,
                    .bind = {"setBalanceManager", &Application::setBalanceManager}});
    t.add(ModuleRow{.number = 15,
                    .type = type<voicemail::VoicemailManager>("VoicemailManager"),
                    .modes = kFullStartOnly,
                    .bind = {"setVoicemailManager", &Application::setVoicemailManager}});
    t.add(ModuleRow{.number = 16,
                    .type = type<sip::BackgroundServiceAndAudioHelper>("BackgroundServiceAndAudioHelper"),
                    .modes = kEveryMode,
                    .priority = 0,
                    .bind = {"setBsh", &Application::setBsh}});
    t.add(ModuleRow{.number = 17, .type = type<contacts::ContactsModule>("ContactsCore"), .modes = kBothStarts});
    t.add(StepRow{.number = 18,
                  .run = [] { contacts::ContactsModule::addAutoimportEntries(); },
                  .modes = kBothStarts,
                  .priority = 10,
                  .phase = core::BootBind});
    // The contacts page and picker in the screen registry, before the shell builds its pages, and
    // the dial pad's actions that add its number to the contacts.
    t.add(ScreensRow{.install =
                         [] {
                             contacts_ui::ContactsScreens::install();
                             ContactsPickerAdapter::install();
                             calling_ui::DialpadViewController::setContactActions(
                                 {&contacts_ui::ContactsScreens::createContactWithCallItem,
                                  &contacts_ui::ContactsScreens::addToExistingContact});
                         },
                     .modes = kBothStarts});
    // The import screen hears the importer (made in the store's setup) in every start.
    t.add(ScreensRow{.install = [] { contacts_ui::ContactsScreens::installImportScreen(); },
                     .modes = kEveryMode,
                     .priority = 100,
                     .phase = core::BootBind});
    t.add(ModuleRow{.number = 19, .type = type<contacts::AvatarsModule>("AvatarsModule"), .modes = kBothStarts});
    // Its bind step requires the SIP engine ("sipManager.instance", row 26, made in INIT).
    t.add(ModuleRow{.number = 20,
                    .type = type<accounts::MembersModule>("MembersModule"),
                    .modes = kBothStarts,
                    .bind = {"setAccountsManager", &Application::setAccountsManager}});
    t.add(StepRow{.number = 21,
                  .run = [] { BootSteps::instanceId(); },
                  .modes = kBothStarts,
                  .priority = 1000 - 10,
                  .list = B::kBackground});
    t.add(ModuleRow{.number = 22,
                    .type = type<operator_services::CallRatesManager>("CallRatesManager"),
                    .modes = kFullStartOnly,
                    .bind = {"setCallRatesManager", &Application::setCallRatesManager}});
    t.add(ModuleRow{
        .number = 23, .type = type<messaging::MessagesCenterModule>("MessagesCenterModule"), .modes = kBothStarts});
    t.add(ModuleRow{.number = 24, .type = type<history::RecentCallsModule>("RecentCallsModule"), .modes = kBothStarts});
    // Row 25: SIPUIConnector through addCallScreenBridge, together with rows 19 and 26 that it needs;
    // its screens are installed with it, as they hear the bridge it makes.
    t.addNumbered(25, addCallScreenBridge(loader, app, [] {
                      auto bridge = calling::SIPUIConnector::getInstance();
                      CallScreenServices::wire(*bridge);
                      calling_ui::CallingScreens::install(*bridge);
                      return bridge;
                  }));
    // The profile pages and the own presence header of the "more" menu, made by the shell by name.
    t.add(ScreensRow{.install =
                         [] {
                             presence_ui::PresenceScreens::install();
                             profile_ui::ProfileScreens::install();
                         },
                     .modes = kBothStarts});
    // The recents and voicemail pages, for the shell to build.
    t.add(ScreensRow{.install =
                         [] {
                             history_ui::RecentsViewController::registerScreen();
                             voicemail_ui::VoicemailScreen::registerScreen();
                         },
                     .modes = kEveryMode});
    // The log-in and sign-up screens, before the shell shows its first page.
    t.add(ScreensRow{.install = [] { AccountScreensWiring::install(); }, .modes = kEveryMode});
    // Our codecs and the audio session's loop: in INIT, before the SIP engine starts a stack.
    t.add(StepRow{.run = [] { media::MediaBoot::install(); }, .modes = kEveryMode});
    t.add(ScreensRow{.install =
                         [] {
                             media::ui::installCallVideoViews();
                             // Calls take their cameras' pictures through the video device.
                             media::ui::installVideoDevice();
                         },
                     .modes = kEveryMode});
    // The media kit's screens that other screens open by name.
    t.add(ScreensRow{.install =
                         [] {
                             widgets::AudioPlayerViewController::registerScreen();
                             widgets::AudioPlaybackViewController::setAmrConverter(media::amrNB_to_wav);
                         },
                     .modes = kEveryMode});
    // The background strategies and the network controller, before the engine's setup.
    t.add(StepRow{.run = [] { connectivity::ConnectivityBoot::install(); }, .modes = kEveryMode});
    t.add(ModuleRow{.number = 26,
                    .type = type<sip::SipBoot>("SipBoot"),
                    .modes = kBothStarts,
                    .bind = {"setSipManager", &Application::setSipManager}});
    t.add(ModuleRow{.number = 27,
                    .type = type<core::BadgesManager>("BadgesManager"),
                    .modes = kEveryMode,
                    .priority = 1000,
                    .bind = {"setBadgesManager", &Application::setBadgesManager}});
    // It appends to the SIP engine object (row 26): like row 25 it goes on the caller list.
    t.add(RegistrationRow{.number = 28,
                          .type = type<presence::RichCommunicationSuite>("RichCommunicationSuite"),
                          .operation = "setupAndEnable",
                          .run = &presence::RichCommunicationSuite::setupAndEnable,
                          .modes = kBothStarts,
                          .priority = 1000,
                          .list = B::kCaller});
    t.add(MethodRow{.number = 29, .selector = "afterCallToParkingStartupFirst", .modes = kBothStarts, .priority = 98});
    t.add(MethodRow{.number = 30, .selector = "afterCallToParkingStartup", .modes = kBothStarts, .priority = 99});
    t.add(
        ModuleRow{.number = 31, .type = type<messaging::AttachmentsModule>("AttachmentsModule"), .modes = kBothStarts});
    t.add(ModuleRow{
        .number = 32, .type = type<connectivity::AlwaysOnlineModule>("AlwaysOnlineModule"), .modes = kBothStarts});
    t.add(StepRow{.run = [] { BootSteps::aonContactsWiring(); },
                  .modes = kBothStarts,
                  .priority = 1100,
                  .phase = core::BootBind});
    t.add(ModuleRow{.number = 33, .type = type<presence::PresenceModule>("PresenceModule"), .modes = kBothStarts});
    t.add(ModuleRow{.number = 34, .type = type<AnalyticsModule>("AnalyticsModule"), .modes = kFullStartOnly});
    t.add(ModuleRow{.number = 35,
                    .type = type<connectivity::PushNotificationsService>("PushNotificationsService"),
                    .modes = kBothStarts});
    // Row 36: only with "offlineHistory.enabled"; its setup registers the service that the
    // store's bind step (row 23) wires into.
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.enabled")).toBool())
        t.add(ModuleRow{.number = 36,
                        .type = type<messaging::OfflineHistory>("OfflineHistory"),
                        .modes = kBothStarts,
                        .priority = 1010});
    // Row 37: only with "groupChat.enabled"; row 40 wires what it makes.
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("groupChat.enabled")).toBool())
        t.add(
            ModuleRow{.number = 37, .type = type<messaging::GroupChatModule>("GroupChatModule"), .modes = kBothStarts});
    t.add(ModuleRow{.number = 38,
                    .type = type<shell::DorvoViews>("DorvoViews"),
                    .modes = kEveryMode,
                    .bind = {"setDorvoViews", &Application::setDorvoViews}});
    // Row 39: contacts-import screen step (every mode, 100, caller, BIND).
    const int end = core::BootEnd;
    t.add(StepRow{.number = 40,
                  .run = [&app] { BootSteps::groupChatWiring(app); },
                  .modes = kEveryMode,
                  .priority = 1100,
                  .phase = end});
    // On the caller list, not the background one: it posts to the SIP engine, which the caller
    // list makes (row 26); from the background list it could run before the engine exists.
    t.add(StepRow{.number = 41,
                  .run = [&app] { BootSteps::launchFinished(app); },
                  .modes = kEveryMode,
                  .priority = 1100,
                  .phase = end});
    t.add(StepRow{.number = 42,
                  .run = [&app] { BootSteps::launchPushHandOver(app); },
                  .modes = kPushCallOnly,
                  .priority = 1100,
                  .phase = end});
    t.add(StepRow{.number = 43,
                  .run = [] { BootSteps::analyticsCounts(); },
                  .modes = kFullStartOnly,
                  .priority = 1100,
                  .phase = end});
    t.add(StepRow{.number = 44,
                  .run = [] { BootSteps::offlineHistoryHelper(); },
                  .modes = kEveryMode,
                  .priority = 1100,
                  .phase = end});
    return t.numbered;
}

qint64 BootTable::addCallScreenBridge(core::BootLoader& loader, Application& app, std::function<core::ObjectRef()> make)
{
    return loader.addBlock([&app, make = std::move(make)] { app.setSipUiConnector(core::ref(make())); }, kBothStarts,
                           1200, core::BootBind, true);
}

} // namespace app
