/*
 * Builds each named picture by driving the real screen classes with made-up calls, numbers and
 * messages, then painting the result into a QImage. render() is the centre: it rejects unknown
 * names, switches animations off, and either hands over to a helper for the screens outside the
 * call view or walks a CallViewManager through the state changes that lead to the scene. The
 * helpers put their screen on a dark page through onPage() and grabbed(). render() and
 * settingsPicture() put back the animation switch and the settings they change, since both outlive
 * the picture.
 */
#include "calling/ui/CallScreenScenes.h"

#include "accounts/Member.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/DialingPlan.h"
#include "calling/ui/CallThroughScreen.h"
#include "calling/ui/CallViewManager.h"
#include "calling/ui/DialingPlanViewController.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "settings/SettingsWrapper.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "widgets/ConversationTableView.h"
#include "widgets/MessageBar.h"
#include "widgets/ScreenPicture.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

namespace calling_ui {

namespace {

using S = calling::CallViewState;

QImage face(QColor colour, const QString& initials)
{
    QImage image(130, 130, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font = p.font();
    // A pixel size, not a point size, keeps the initials in proportion to the 130-pixel square
    // whatever the resolution of the screen.
    font.setPixelSize(48);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, initials);
    return image;
}

// Handling one event can post another, such as a layout request after a show, so a single pass may
// leave a screen half laid out. The five passes are a fixed limit and not a wait: a timer that is
// not yet due does not fire here.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Messages of the pictures: maps {id, text, time, incoming}.
class PictureMessages : public calling::InCallMessaging {
public:
    // Returns an empty QVariant and sends nothing, so a scene stays off the network.
    QVariant sendText(const QString&, const QString&, const QString&, int) override { return {}; }
    calling::InCallMessageFields fieldsOf(const QVariant& message) const override
    {
        // The fields are filled by position, so the order must stay id, text, time, incoming. A
        // key absent from the map gives 0, an empty text or false.
        const QVariantMap m = message.toMap();
        return {m.value("id").toLongLong(), m.value("text").toString(), m.value("time").toDouble(),
                m.value("incoming").toBool()};
    }
};

// Builds the map that PictureMessages::fieldsOf() takes apart, so the keys of the two must match.
// The time is the moment of the call, in whole seconds.
QVariant pictureMessage(qint64 id, bool incoming, const QString& text)
{
    return QVariantMap{
        {"id", id}, {"text", text}, {"time", double(QDateTime::currentSecsSinceEpoch())}, {"incoming", incoming}};
}

QImage grabbed(QWidget* widget)
{
    // The widget is really shown so that its show event runs, which is where a screen such as
    // CallThroughScreen finishes its look; it is hidden again once the picture is taken.
    widget->resize(widgets::Environment::keyWindowBounds().size());
    widget->show();
    settle();
    const QImage picture = widget->grab().toImage();
    widget->hide();
    return picture;
}

// The screen pictured on a dark page, as the navigation shell shows it.
QImage onPage(QWidget* content, const QSize& size)
{
    QWidget page;
    page.resize(widgets::Environment::keyWindowBounds().size());
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(20, 24, 38));
    page.setPalette(palette);
    content->setParent(&page);
    // An invalid size, which is what {} gives, makes the content fill the page. A valid one is
    // kept and centred: on a page 1000 wide, content 400 wide starts at 300.
    content->resize(size.isValid() ? size : page.size());
    content->move((page.width() - content->width()) / 2, (page.height() - content->height()) / 2);
    const QImage picture = grabbed(&page);
    // The content is a local object of the caller. Left as a child, it would be deleted by the
    // page at the end of this function and then destroyed a second time by the caller.
    content->setParent(nullptr);
    return picture;
}

QImage settingsPicture(const QString& name)
{
    const QString useKey = QStringLiteral("useCallThrough");
    const QVariant before = settings::SettingsWrapper::valueForKey(useKey);
    const QVariant chosen = settings::SettingsWrapper::valueForKey(calling::CallThroughCallMaker::accessNumberKey);
    // Stored before a CallThroughScreen is made: its constructor already builds the rows, and
    // those other than the switch are visible only while this setting is on.
    settings::SettingsWrapper::setValue(true, useKey);
    // The form that storedAccessNumber() gives for the German entry below: the kind PIN becomes
    // "1." and the number follows. That row therefore carries the check mark in the numbers
    // picture.
    settings::SettingsWrapper::setValue(QStringLiteral("1.493012345"), calling::CallThroughCallMaker::accessNumberKey);
    QImage picture;
    if (name == QLatin1String("callthrough")) {
        CallThroughScreen main;
        picture = onPage(&main, {});
    } else {
        const QVariantList server{
            QVariantMap{{"Country", "Germany"}, {"PIN", "PIN"}, {"Number", "493012345"}},
            QVariantMap{{"Country", "France"}, {"PIN", "ANI"}, {"Number", "33155501"}},
        };
        const QVariantList user{QVariantMap{{"Number", "+44 20 7946 0018"}}};
        CallThroughScreen numbers(server, user);
        picture = onPage(&numbers, {});
    }
    settings::SettingsWrapper::setValue(before, useKey);
    settings::SettingsWrapper::setValue(chosen, calling::CallThroughCallMaker::accessNumberKey);
    return picture;
}

QImage planPicture(const QString& name)
{
    auto account
        = accounts::Member::create(1, QStringLiteral("pictured"), QStringLiteral(""), QStringLiteral("example.org"));
    auto local = std::make_shared<calling::DialingPlanRule>();
    local->name = QStringLiteral("Local numbers");
    local->triggerPrefix = QStringLiteral("1");
    local->actionRemoveTriggerPrefix = true;
    local->actionAddPrefix = QStringLiteral("0");
    auto longer = std::make_shared<calling::DialingPlanRule>();
    longer->name = QStringLiteral("Long numbers");
    longer->triggerLen = 10;
    longer->triggerLenRule = calling::DialingPlanRule::LengthLonger;
    local->chainedRules << longer;
    calling::DialingPlan plan;
    plan.addRule(local);
    plan.addRule(std::make_shared<calling::DialingPlanRule>());
    // The plan goes onto the account before the controller is made, because the controller is
    // handed only the account.
    calling::DialingPlan::setDialingPlan(*account, plan);
    if (name == QLatin1String("dialing-plan")) {
        DialingPlanViewController screen(account);
        // 123 begins with 1, the trigger prefix of the first rule, so the sample is a number that
        // rule's prefix fits.
        screen.testTextBox()->setText(QStringLiteral("123"));
        settle();
        screen.recalcExample();
        return onPage(&screen, {});
    }
    // The editor is given the rule itself, chained rule included, and not the account.
    DialingPlanRuleViewController editor(local);
    editor.testTextBox()->setText(QStringLiteral("123"));
    editor.recalcExample();
    return onPage(&editor, {});
}

QImage statsPicture()
{
    // The pictured call needs an engine object, never a running one.
    auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    // An engine already registered is reused. The call is created from a bare pointer, so this
    // shared pointer, declared before the call, has to hold the engine until the local call is
    // released.
    if (!engine)
        engine = std::make_shared<sip::SIP>();
    auto call = sip::SipCall::create(engine.get());
    call->setMySipUri(QStringLiteral("sip:alice@127.0.0.1;transport=udp"));
    StatsViewController stats(call);
    // The timer is stopped first, so that the screen does not go on asking by itself while the
    // answers below are fed in by hand.
    stats.invalidateTimer();
    stats.setMosSource([](sip::SipCall&) { return 3.8f; });
    CallViewManager screen;
    stats.linkToCallViewManager(&screen);
    const int loss[] = {0, 4, 10, 7, 2, 0, 1, 12, 20, 8, 3};
    int packets = 0;
    int lost = 0;
    for (int step : loss) {
        // The counters are running totals, not the figures of one step: after the third step they
        // are 750 packets and 14 lost, after the last 2750 and 67. The video stream gets fractions
        // of them by integer division, 1375 and 16 at the end.
        packets += 250;
        lost += step;
        sip::CallStatsMap answer{{0,
                                  {{"media_type_str", "audio"},
                                   {"dir_str", "sendrecv"},
                                   {"codec", "opus"},
                                   {"tx_pt", "120"},
                                   {"rx_pt", "120"},
                                   {"ptime", "20"},
                                   {"clock_rate", "48 kHz"},
                                   {"srtp_active", "not active"},
                                   {"tx_pkt", QString::number(packets)},
                                   {"tx_loss", QString::number(lost)}}},
                                 {1,
                                  {{"media_type_str", "video"},
                                   {"dir_str", "inactive"},
                                   {"codec", "VP8"},
                                   {"tx_pkt", QString::number(packets / 2)},
                                   {"tx_loss", QString::number(lost / 4)}}}};
        stats.onInfoReady(answer);
    }
    stats.setlabelQualityInfo(StatsViewController::calculateQualityFromMos(3.8f));
    return onPage(&stats, stats.size());
}

} // namespace

// A new scene needs its name here as well as a branch in render(). Without the name it gives a
// null image; with the name but no branch it shows the plain answered call.
QStringList CallScreenScenes::names()
{
    return {QStringLiteral("call-incoming"),       QStringLiteral("call-active"),  QStringLiteral("calls-stacked"),
            QStringLiteral("conference"),          QStringLiteral("call-chat"),    QStringLiteral("call-attachments"),
            QStringLiteral("call-transfer"),       QStringLiteral("call-stats"),   QStringLiteral("callthrough"),
            QStringLiteral("callthrough-numbers"), QStringLiteral("dialing-plan"), QStringLiteral("dialing-rule"),
            QStringLiteral("call-waiting"),        QStringLiteral("call-failed")};
}

QImage CallScreenScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    // The previous state is read from the duration, where above 0 means on. Each return below sets
    // it again, and a new early return has to do the same.
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    // Chosen by prefix. Within a helper, a name other than "callthrough" or "dialing-plan" gives
    // that helper's second picture.
    if (name.startsWith(QLatin1String("callthrough")) || name.startsWith(QLatin1String("dialing-"))
        || name == QLatin1String("call-stats")) {
        const QImage picture = name == QLatin1String("call-stats") ? statsPicture()
            : name.startsWith(QLatin1String("callthrough"))        ? settingsPicture(name)
                                                                   : planPicture(name);
        widgets::Environment::setAnimationsEnabled(animated);
        return picture;
    }
    CallViewManager screen;
    QWidget* root = screen.view();
    const QImage bob = face(QColor(60, 110, 170), QStringLiteral("BS"));
    const QImage carol = face(QColor(170, 80, 110), QStringLiteral("CJ"));
    if (name == QLatin1String("call-incoming")) {
        screen.addCall(1, S::Incoming, QStringLiteral("Bob Smith"), bob, true);
    } else if (name == QLatin1String("calls-stacked")) {
        screen.addCall(1, S::Calling, QStringLiteral("Bob Smith"), bob, false);
        screen.addCall(2, S::Incoming, QStringLiteral("Carol Jones"), carol, false);
    } else {
        // The remaining scenes start from one answered call and add their own steps. call-active
        // has no branch because it is this state as it stands.
        screen.addCall(1, S::Calling, QStringLiteral("Bob Smith"), bob, false);
        screen.callStateChanged(1, S::Active, 200);
        screen.callForId(1)->setTicks(5 * 83);
        screen.setMessagesPosibility(calling::MessagesPossibility::TextAndAttachments, 1);
        if (name == QLatin1String("call-chat")) {
            // The messaging object goes in before the first message, because the messages are
            // plain QVariants that it is there to take apart.
            screen.setMessaging(std::make_shared<PictureMessages>());
            screen.newMessage(pictureMessage(1, true, QStringLiteral("Are you still at the office?")), 1);
            screen.newMessage(pictureMessage(2, true, QStringLiteral("I can send you the plan now")), 1);
            screen.newOutgoingMessage(pictureMessage(3, false, QStringLiteral("Yes, send it please")), 1);
            screen.newMessage(pictureMessage(4, true, QStringLiteral("~[ATT 17 floorplan.jpg]")), 1);
            screen.showMessagesIfNeed();
            screen.composer()->textView()->setPlainText(QStringLiteral("Thanks!"));
        } else if (name == QLatin1String("call-attachments")) {
            screen.createAttachmentMenu();
            screen.attachmentsButtonPressed();
        } else if (name == QLatin1String("call-transfer")) {
            // The chooser is pictured without the call behind it, so this branch returns by itself
            // and restores the animations too.
            CallTransferViewController chooser;
            chooser.phoneField()->setText(QStringLiteral("+49 30 1234567"));
            const QImage picture = onPage(&chooser, chooser.size());
            widgets::Environment::setAnimationsEnabled(animated);
            return picture;
        }
        if (name == QLatin1String("call-waiting")) {
            // The second call rings while the first is already answered; in calls-stacked the
            // first has not been answered yet.
            screen.addCall(2, S::Incoming, QStringLiteral("carol@127.0.0.1"), carol, false);
        } else if (name == QLatin1String("call-failed")) {
            screen.addCall(2, S::Calling, QStringLiteral("bob@127.0.0.1"), carol, false);
            screen.callStateChanged(2, S::Failed, 408);
        }
        if (name == QLatin1String("conference")) {
            screen.addCall(2, S::Calling, QStringLiteral("Carol Jones"), carol, false);
            // The first call is held before the second becomes active, so the two are not active
            // at once when the conference is made.
            screen.callStateChanged(1, S::Hold, 200);
            screen.callStateChanged(2, S::Active, 200);
            screen.makeConferenceFromCallID(2);
        }
    }
    // Work queued by the steps above is handled before the size is set. grab() then paints the
    // widget tree without needing it on the screen.
    settle();
    root->resize(widgets::Environment::keyWindowBounds().size());
    const QImage picture = root->grab().toImage();
    widgets::Environment::setAnimationsEnabled(animated);
    return picture;
}

bool CallScreenScenes::save(const QString& name, const QString& file)
{
    // An unknown name arrives as a null image, together with the list of valid names.
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace calling_ui
