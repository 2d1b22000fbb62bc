/*
 * Registers the messaging screens with the screen registry and renders named scenes of them to
 * images without showing a window. renderScene() checks the name, turns animations off, fills an
 * empty message store with sample conversations, builds the screen on the stack and passes it to
 * framed(), which lays it out under a title strip and grabs the picture. Group chat and group
 * settings scenes are built elsewhere but get framed() as a callback, so they share the same
 * frame. The sample data is removed and the animation setting put back before the image is
 * returned.
 */
#include "messaging/ui/MessagingScreens.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/AddressBar.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/GroupChatScenes.h"
#include "messaging/ui/GroupChatViewController.h"
#include "messaging/ui/GroupSettingsScenes.h"
#include "messaging/ui/SmileyPickerView.h"
#include "widgets/ConversationTableView.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenPicture.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace messaging {

namespace {

// Runs what is queued, several times over, because handling show and layout events can queue
// further ones. It does not wait, so a timer due later is not caught; this is one reason scenes
// are rendered with animations off.
void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// The last number in a message counts minutes back from now, so larger means older: 60 * 26 is 26
// hours ago, and 60 * 26 - 2 is two minutes after that. Within a sample the messages run from
// oldest to newest.
struct Sample {
    QString name;
    QString address;
    QList<std::tuple<int, QString, int, bool, int>> messages; // type, text, state, confirmed, minutes ago
};

QList<Sample> samples()
{
    return {
        {QStringLiteral("Anna Berg"),
         QStringLiteral("sip:anna@example.org"),
         {{0, QStringLiteral("Hi! Are we still on for tonight? {smile}"), 1, false, 60 * 26},
          {1, QStringLiteral("Yes, 8 pm at the usual place"), 1, true, 60 * 26 - 2},
          {1, QStringLiteral("I booked the table"), 1, true, 60 * 26 - 3},
          {0, QStringLiteral("Great, see you there"), 1, false, 40},
          {0, QStringLiteral("Here is the menu: http://www.example.org/restaurant/menu/autumn-season-2026.html"), 1,
           false, 35},
          {1, QStringLiteral("Looks good {laugh}"), 1, true, 12},
          {1, QStringLiteral("On my way"), 0, false, 1}}},
        {QStringLiteral("Support"),
         QStringLiteral("sip:support@example.org"),
         {{1, QStringLiteral("My voicemail greeting does not play"), 2, false, 60 * 50},
          {0, QStringLiteral("We have reset it, please try again."), 1, false, 60 * 49}}},
        {QStringLiteral("+44 20 7946 0018"),
         QStringLiteral("sip:+442079460018@example.org"),
         {{0, QStringLiteral("Your parcel arrives tomorrow between 9 and 12."), 1, false, 60 * 5}}},
    };
}

// Sample conversations for an empty store; they go again when the picture is taken.
class SampleData {
public:
    explicit SampleData(const std::shared_ptr<SipSimpleMsgManager>& store)
        : store(store)
    {
        // A store that already has conversations is left alone. The list of added contacts then
        // stays empty, and the destructor removes nothing.
        if (!store->allConversations().isEmpty())
            return;
        const QString own = FromToTransformer::encode(QStringLiteral("sip:me@example.org"), QStringLiteral("Me"));
        // Read once, so the distances between messages come out exactly as the samples give them:
        // 40 minutes ago becomes now minus 2400 seconds.
        const double now = double(QDateTime::currentSecsSinceEpoch());
        // The store puts the conversation written last on top: the newest goes last.
        QList<Sample> all = samples();
        std::reverse(all.begin(), all.end());
        for (const Sample& sample : all) {
            const QString party = FromToTransformer::encode(sample.address, sample.name);
            for (const auto& [type, text, state, confirmed, ago] : sample.messages) {
                auto sms = std::make_shared<SipSimpleSms>();
                sms->setType(type);
                sms->setFromWho(type == ssstIncomingSMS ? party : own);
                sms->setToWho(type == ssstIncomingSMS ? own : party);
                sms->setText(text);
                sms->setTransportState(state);
                sms->setConfirmed(confirmed);
                // Leaves recent incoming messages of the one sample whose name starts with A
                // unseen, so that there is something unread to show. An age of 40 minutes is below
                // the limit of 45, while 60 * 26 = 1560 is not.
                sms->setSeen(!(type == ssstIncomingSMS && ago < 45 && sample.name.startsWith(QLatin1Char('A'))));
                sms->setTime(now - ago * 60.0);
                store->addHistoryMessage(sms);
            }
            // Only contacts the store really returns are remembered, so the destructor never
            // passes it a null one.
            if (const ContactRef contact = store->requestConversationFor(party))
                added << contact;
        }
    }
    // Has to run after the screens showing these conversations are gone. renderScene() ensures
    // this by declaring the data before the screens, as locals are destroyed in reverse order.
    ~SampleData()
    {
        for (const ContactRef& contact : added)
            store->removeConversation(contact);
    }
    // Prefers the sample conversation that the scenes are written for. With a store that had its
    // own content this may be missing, and the store's first conversation is used instead; null
    // comes back only when there is none at all.
    ContactRef first() const
    {
        const QList<ContactRef> all = store->allConversations();
        for (const ContactRef& contact : all)
            if (contact->address().contains(QLatin1String("anna")))
                return contact;
        return all.isEmpty() ? nullptr : all.front();
    }

private:
    std::shared_ptr<SipSimpleMsgManager> store;
    QList<ContactRef> added;
};

// A picture sent in a sample conversation: a sunset over hills.
QImage samplePicture()
{
    // The hills are ellipses that run past the lower edge, such as 120 + 140 = 260 against a
    // height of 180, so only their tops are visible.
    QImage picture(240, 180, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 180);
    sky.setColorAt(0, QColor(250, 170, 90));
    sky.setColorAt(1, QColor(120, 60, 120));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 120));
    painter.drawEllipse(QPointF(150, 110), 28, 28);
    painter.setBrush(QColor(40, 70, 60));
    painter.drawEllipse(QRectF(-60, 120, 220, 140));
    painter.setBrush(QColor(30, 55, 50));
    painter.drawEllipse(QRectF(90, 130, 240, 130));
    return picture;
}

// The page as the shell frames it: a title strip above the screen, and what is shown over it.
QImage framed(QWidget* screen, const QString& title, QWidget* over = nullptr)
{
    // The picture is as large as the key window, and the screen gets what is left below a strip of
    // 44 pixels.
    const QSize size = widgets::Environment::keyWindowBounds().size();
    QWidget frame;
    // Lets the frame go through show, polish and layout as a visible window would, without
    // appearing on the desktop.
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.resize(size);
    frame.setStyleSheet(QStringLiteral("QWidget#sceneFrame{background: rgb(92, 104, 126);}"));
    frame.setObjectName(QStringLiteral("sceneFrame"));
    auto* bar = new QLabel(title, &frame);
    bar->setAlignment(Qt::AlignCenter);
    bar->setStyleSheet(QStringLiteral("background: rgb(40, 46, 60); color: white; font-weight: bold;"));
    bar->setGeometry(0, 0, size.width(), 44);
    // Reparenting hides a widget, hence the explicit show() further down.
    screen->setParent(&frame);
    screen->setGeometry(0, 44, size.width(), size.height() - 44);
    frame.show();
    screen->show();
    settle();
    // Handling the first events may have moved or resized the screen; setting the geometry again
    // puts it back below the strip, and the second settle() lets its layout follow.
    screen->setGeometry(0, 44, size.width(), size.height() - 44);
    settle();
    if (over) {
        // The overlay covers the whole frame, title strip included, and is raised because the
        // screen would otherwise not be certain to lie beneath it.
        over->setParent(&frame);
        over->setGeometry(frame.rect());
        over->show();
        over->raise();
        settle();
    }
    QImage image = frame.grab().toImage();
    // Ownership differs between the two widgets: the overlay is taken over and deleted here (null
    // is fine), while the screen stays with the caller. The screen must leave the frame before the
    // frame is destroyed, since a parent deletes its children and the callers here keep their
    // screens on the stack.
    delete over;
    screen->hide();
    screen->setParent(nullptr);
    return image;
}

} // namespace

// Only factories are handed over; a screen is created when its lambda is called, and each call
// makes a new one. The strings are the keys by which the screens are looked up.
void MessagingScreens::install()
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ConversationBuddyListVC"),
                                            [] { return new ConversationBuddyListVC; });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ConversationVC"), [] { return new ConversationVC; });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("GroupChatOwnerViewController"),
                                            [] { return new GroupChatOwnerViewController; });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("GroupChatMemberViewController"),
                                            [] { return new GroupChatMemberViewController; });
    GroupSettingsScenes::install();
    // The call screen's chat opens the composer's smileys through the registry.
    SmileyPickerView::registerScreen();
}

// renderScene() turns away names that are not in this list, so a new scene needs an entry here as
// well as its drawing code. "conversation" has no branch of its own: it is what the final else
// draws without extras.
QStringList MessagingScreens::sceneNames()
{
    return QStringList{QStringLiteral("messages"),          QStringLiteral("conversation"),
                       QStringLiteral("new-message"),       QStringLiteral("emoticons"),
                       QStringLiteral("conversation-edit"), QStringLiteral("attachment-menu"),
                       QStringLiteral("image-viewer")}
    + GroupChatScenes::names() + GroupSettingsScenes::sceneNames();
}

// Gives a null image for an unknown name, and for scenes that need the message store when there is
// none.
QImage MessagingScreens::renderScene(const QString& name)
{
    if (!sceneNames().contains(name))
        return {};
    // Handled before the store is asked for, so these scenes can be rendered without one.
    if (GroupSettingsScenes::sceneNames().contains(name)) {
        // The setting is read back from the duration, so that a caller who had already turned
        // animations off finds them still off afterwards.
        const bool animated = widgets::Environment::animationDuration() > 0;
        widgets::Environment::setAnimationsEnabled(false);
        QImage image = GroupSettingsScenes::render(
            name, [](QWidget* screen, const QString& title) { return framed(screen, title); });
        widgets::Environment::setAnimationsEnabled(animated);
        return image;
    }
    const auto store = core::Askable::askFor(messaging::kMessageCenterMgr);
    if (!store) {
        LOGE("No message store: the screen %@ cannot be pictured", name);
        return {};
    }
    // Changed only after the last early return, so no path leaves animations switched off by
    // mistake.
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    QImage image;
    {
        // The enclosing braces bound the life of the sample data: the samples are removed at their
        // end, while animations are still off.
        SampleData data(store);
        if (GroupChatScenes::names().contains(name)) {
            image = GroupChatScenes::render(
                name, [](QWidget* screen, const QString& title) { return framed(screen, title); });
        } else if (name == QLatin1String("messages")) {
            ConversationBuddyListVC list;
            list.afterAppear();
            image = framed(&list, list.windowTitle());
        } else if (name == QLatin1String("new-message")) {
            ConversationVC screen;
            // The mode comes first because the recipient bar that the numbers go into belongs to a
            // new message.
            screen.setNewMessageMode(true);
            screen.messageComposerView()->addNumber(QStringLiteral("anna@example.org"));
            screen.messageComposerView()->addNumber(QStringLiteral("+44 20 7946 0018"));
            screen.messageComposerView()->setMessageText(QStringLiteral("Dinner moved to 8:30 {wink}"));
            image = framed(&screen, screen.title());
        } else {
            ConversationVC screen;
            // The remaining scenes all start from this open conversation and add their own state
            // before the shared framed() call below.
            screen.setSmsContact(data.first());
            if (name == QLatin1String("emoticons")) {
                screen.messageComposerView()->setMessageText(QStringLiteral("See you {smile}"));
                screen.messageComposerView()->emoButtonPressed();
                screen.messageComposerView()->emoKeyboard()->changeSetButtonTapped();
            }
            if (name == QLatin1String("conversation-edit")) {
                screen.enterEditMode();
                const auto* source = screen.datasource();
                for (qint64 row = 0; row < qint64(source->rows().size()); ++row)
                    if (const auto message = source->messageAtRow(row);
                        message && message->property("text").toString().contains(QLatin1String("booked")))
                        SmsUIData::smsUiDataFor(message.get())->selected = true;
                // The selection flag was set directly on the row's UI data, so the view has to be
                // refreshed to draw it.
                screen.refreshViewAndScrollToEnd(true, false);
            }
            // Stays null except for the image viewer, whose popup passes to framed() and is
            // deleted there. The attachment menu is opened on the screen itself and needs no
            // overlay.
            QWidget* over = nullptr;
            if (name == QLatin1String("attachment-menu"))
                screen.showAttachmentMenu();
            if (name == QLatin1String("image-viewer"))
                over = screen.imagePopup(samplePicture());
            image = framed(&screen, screen.title(), over);
        }
    }
    widgets::Environment::setAnimationsEnabled(animated);
    return image;
}

// An unknown name arrives at saveScreenPicture() as a null image, together with the list of valid
// names; its result is passed on unchanged.
bool MessagingScreens::saveScene(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(renderScene(name), name, file, sceneNames());
}

} // namespace messaging
