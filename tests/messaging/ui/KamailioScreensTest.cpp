// Alice writes to Bob from the new-message screen over Kamailio: Bob's list shows the
// conversation on top, unread and shaking, and opening it reads it; Alice's bubble goes from
// sending to sent to the receipt's mark.
#include "../KamailioFixture.h"

#include "core/BadgesManager.h"
#include "messaging/FromToTransformer.h"
#include "messaging/ui/BuddyViewCell.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/ConversationViewCell.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/TextTransformer.h"
#include "platform/Bundle.h"
#include "widgets/BadgeView.h"
#include "widgets/ShellEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QTableWidget>

namespace {

using namespace messaging;

class KamailioScreensTest : public messaging_test::KamailioMessagingFixture {
protected:
    void SetUp() override
    {
        KamailioMessagingFixture::SetUp();
        widgets::Environment::setAnimationsEnabled(false);
        EmoKeyboard::loadTables(QDir(platform::Bundle::resourcesPath()).filePath("emo.plist"));
        TextTransformer::registerAsTransformer();
        badges = std::make_shared<core::BadgesManager>();
        core::Askable::registerConstValue(badges, "BadgesManager.instance");
        store().removeAllConversations();
        // The engine's network watcher is not part of this fixture: the server counts as reachable.
        core::Askable::registerConstValue(true, "sipManager.SIPReachabilityCheck");
    }
    void TearDown() override
    {
        core::Askable::unregisterKey("sipManager.SIPReachabilityCheck");
        core::Askable::unregisterKey("BadgesManager.instance");
        TextTransformer::unregisterAsTransformer();
        KamailioMessagingFixture::TearDown();
    }
    std::shared_ptr<core::BadgesManager> badges;
};

TEST_F(KamailioScreensTest, ANewMessageReachesTheOtherAccountsListAndComesBackConfirmed)
{
    ConversationBuddyListVC list;
    list.resize(320, 436);
    list.afterAppear();
    EXPECT_EQ(list.tableView()->rowCount(), 0);

    ConversationVC screen;
    screen.resize(320, 436);
    screen.setNewMessageMode(true);
    // On screen it listens to the store.
    screen.show();
    EXPECT_EQ(screen.title(), "New Message");
    screen.messageComposerView()->addNumber(address("bob"));
    screen.messageComposerView()->setMessageText("Hello Bob");
    screen.sendButtonPressed();
    ASSERT_TRUE(screen.smsContact()) << "not sent";
    EXPECT_FALSE(screen.newMessageMode());
    EXPECT_EQ(screen.smsDialect(), 1);
    EXPECT_TRUE(screen.messageComposerView()->getMessageText().isEmpty());

    // The bubble of the sent message, found again after every refresh.
    const auto bubble = [&]() -> ConversationViewCell* {
        auto* table = screen.messagesTableView();
        for (int row = table->rowCount() - 1; row >= 0; --row)
            if (auto* cell = qobject_cast<ConversationViewCell*>(table->cellWidget(row, 0)))
                if (ConversationViewCell::isOutgoing(cell->message().get()))
                    return cell;
        return nullptr;
    };
    QStringList marks;
    const auto note = [&] {
        if (ConversationViewCell* cell = bubble()) {
            const QString mark = cell->deliveryMarkAnimating() ? QStringLiteral("sending") : cell->deliveryMarkName();
            if (marks.isEmpty() || marks.back() != mark)
                marks << mark;
        }
    };
    note();
    ASSERT_TRUE(waitFor(
        [&] {
            note();
            return !marks.isEmpty() && marks.back() == "accept_icon";
        },
        20000))
        << marks.join(" ").toStdString() << kamailio->output().toStdString();
    EXPECT_EQ(marks.front(), "sending");
    EXPECT_TRUE(marks.contains("details_grey_small") || marks.size() == 2) << marks.join(" ").toStdString();

    // Bob's side (the same store): Alice's conversation is on top, unread.
    ASSERT_TRUE(waitFor([&] { return list.tableView()->rowCount() == 2; }, 10000));
    ASSERT_TRUE(waitFor([&] { return list.cellAt(0) && list.cellAt(0)->buddy()->hasUnreadMessages(); }, 10000));
    BuddyViewCell* top = list.cellAt(0);
    EXPECT_EQ(FromToTransformer::sipUrlOf(top->buddy()->encodedFromTo()), address("alice"));
    EXPECT_EQ(top->unreadBadge()->badgeText(), "1");
    EXPECT_TRUE(top->isShaking());
    std::unique_ptr<QWidget> opened;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* s) { opened.reset(s); });
    ASSERT_TRUE(list.openRow(0));
    EXPECT_FALSE(top->buddy()->hasUnreadMessages());
    EXPECT_TRUE(top->unreadBadge()->isHidden());
    EXPECT_FALSE(top->isShaking());
}

} // namespace
