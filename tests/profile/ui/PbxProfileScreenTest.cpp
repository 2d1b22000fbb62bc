// The PBX edition's profile screen, driven by a stand-in "pbx.helper".
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "contacts/AvatarsManager.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "presence/ui/Keys.h"
#include "presence/ui/PbxHelper.h"
#include "presence/ui/SquareProfileHeaderView.h"
#include "profile/ui/PBXProfileViewController.h"
#include "support/LoopWaits.h"
#include "webapi/Keys.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using profile_ui::PBXProfileViewController;

namespace {

// Stands in for the helper by recording who was asked about and holding the completion back, so a
// test decides when the fetch ends.
class FakePbx : public QObject, public presence_ui::PbxHelper {
public:
    QList<std::shared_ptr<accounts::Member>> fetched;
    // Empty until the first fetch. A further fetch overwrites it, so it holds the completion of
    // the latest one.
    std::function<void()> pending;
    void fetchProfile(const std::shared_ptr<accounts::Member>& account, std::function<void()> completion) override
    {
        fetched << account;
        pending = std::move(completion);
    }
    // The text is put between the quotes as it stands: "away" gives {"text":"away"}.
    QString encodePresence(const QString& text) override { return QStringLiteral("{\"text\":\"%1\"}").arg(text); }
};

class PbxProfileScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registrations are reached through static calls and outlive a fixture, so they are
        // dropped before this test's own are made and again in TearDown.
        core::Askable::destroy();
        // Without animations the menu's shown state can be checked straight after a tap, with no
        // waiting.
        widgets::Environment::setAnimationsEnabled(false);
        core::Askable::registerConstValue(QVariant(true), webapi::kAppIsTolvPbx.text());
        core::Askable::registerConstValue(pbx, presence_ui::kPbxHelper.text());
        core::Askable::registerConstValue(avatars, contacts::kAvatarMgrInstance.text());
        account
            = accounts::Member::create(1, QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("pbx.local"));
        // An empty auth name makes the user name the source of the picture's key, which gives
        // "acc:alice" in the avatar test.
        account->setValueForKey(QString(), QStringLiteral("authname"));
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    }
    void TearDown() override { core::Askable::destroy(); }

    std::shared_ptr<FakePbx> pbx = std::make_shared<FakePbx>();
    std::shared_ptr<contacts::AvatarsManager> avatars = std::make_shared<contacts::AvatarsManager>();
    std::shared_ptr<accounts::Member> account;
};

// The completion is run by hand, which separates the two effects: appearing starts a fetch, and
// only the fetch's end reloads the settings.
TEST_F(PbxProfileScreen, EachAppearanceFetchesTheProfileAndItsCompletionReloadsTheSettings)
{
    PBXProfileViewController screen;
    screen.show();
    EXPECT_TRUE(testing_support::drainEvents());
    ASSERT_EQ(pbx->fetched.size(), 1);
    EXPECT_EQ(pbx->fetched.first(), account);
    EXPECT_EQ(screen.header()->account(), account);
    EXPECT_TRUE(screen.header()->tapEnabled());
    EXPECT_FALSE(screen.header()->allowAvatarMaximize());
    // Still 0 although the fetch has begun; the count moves to 1 when `pending` is called below.
    EXPECT_EQ(screen.settingsReloads(), 0);
    ASSERT_TRUE(pbx->pending);
    pbx->pending();
    EXPECT_EQ(screen.settingsReloads(), 1);
    // Hiding and showing the same screen counts as a new appearance, so the list of fetched
    // accounts grows from 1 to 2.
    screen.hide();
    screen.show();
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(pbx->fetched.size(), 2);
}

TEST_F(PbxProfileScreen, TheAvatarMenuAndTheOwnPictureUnderTheAccountsKey)
{
    PBXProfileViewController screen;
    screen.show();
    EXPECT_TRUE(testing_support::drainEvents());
    // No auth name: the user name names the picture.
    EXPECT_EQ(screen.avatarKey(), QUrl(QStringLiteral("acc:alice")));
    EXPECT_EQ(screen.header()->avatarKey(), QUrl(QStringLiteral("acc:alice")));
    // The menu does not exist until the first tap on the avatar creates it.
    EXPECT_EQ(screen.avatarChooseMenu(), nullptr);
    screen.header()->onAvatarTap();
    ASSERT_NE(screen.avatarChooseMenu(), nullptr);
    EXPECT_TRUE(screen.avatarChooseMenu()->isShown());
    EXPECT_EQ(screen.avatarChooseMenu()->buttons().size(), 4);
    // A second tap closes the menu again but keeps the object, so the pointer stays usable for the
    // check.
    screen.header()->onAvatarTap();
    EXPECT_FALSE(screen.avatarChooseMenu()->isShown());

    screen.header()->onAvatarTap();
    screen.eraseAvatar();
    EXPECT_FALSE(screen.avatarChooseMenu()->isShown());
    // A header without a spinner passes too: what counts is that erasing leaves none turning.
    EXPECT_TRUE(!screen.header()->spinner() || !screen.header()->spinner()->isAnimating());

    screen.showGallery();
    ASSERT_NE(screen.picker(), nullptr);
    // A null image with `false` is how the picker ends without a choice. The picker must be gone
    // once the queued events have run, and no spinner may start.
    screen.imagePickerDidFinish(QImage(), false);
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(screen.picker(), nullptr);
    EXPECT_TRUE(!screen.header()->spinner() || !screen.header()->spinner()->isAnimating());

    // A new QImage has undefined pixels, so it is filled before use; the comparison with the
    // header's image below goes by content.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    screen.imagePickerDidFinish(picture, true);
    // Accepting a real picture starts the spinner, which then turns until the header hears of a
    // picture for this key.
    ASSERT_NE(screen.header()->spinner(), nullptr);
    EXPECT_TRUE(screen.header()->spinner()->isAnimating());
    // The avatar service reports the picture for the key: the header shows it and the spinner stops.
    screen.header()->avatarChanged(picture, screen.avatarKey());
    EXPECT_FALSE(screen.header()->spinner()->isAnimating());
    EXPECT_EQ(screen.header()->avatarImage()->image(), picture);
    // Refreshing turns the spinner on again even though a picture is already shown.
    screen.refreshAvatar();
    EXPECT_TRUE(screen.header()->spinner()->isAnimating());
}

// SetUp registers no presence source, which is the state this test needs; the header must then
// refuse touches.
TEST_F(PbxProfileScreen, WithPresenceOffTheHeaderTakesNoTouches)
{
    PBXProfileViewController screen;
    screen.show();
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_FALSE(screen.header()->acceptsTouches());
}

} // namespace
