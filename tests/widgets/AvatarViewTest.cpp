/*
 * Checks how an avatar view turns an identity into a picture, a coloured presence dot and a label
 * text. The tests hand the view a small identity whose fields they can change, then read the
 * view's state and, in one test, the pixels it paints inside the host window. The view does not
 * watch the fields: it takes them over when the identity is set or when updatePresence is called.
 */
#include "ShellTestSupport.h"
#include "support/TestPaths.h"

#include "core/Askable.h"
#include "core/Keys.h"
#include "widgets/AvatarIdentity.h"
#include "widgets/AvatarView.h"
#include "widgets/ImageView.h"

#include <QDir>
#include <QLabel>
#include <QPainter>

using widgets::AvatarView;

namespace {

// Draws a simple head and shoulders on a plain ground. The colour is what sets one test picture
// apart from another when images are compared.
QImage face(QColor color)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color.lighter(150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(14, 6, 20, 20));
    // Reaches down to 58 in an image 48 high, so the lower part is cut off and only the shoulders
    // show.
    p.drawEllipse(QRectF(6, 28, 36, 30));
    return image;
}

struct Identity : widgets::AvatarIdentity {
    // Status 6 shows no dot, so an identity left at its defaults has none.
    int status = 6;
    QString text;
    QImage picture = face(QColor(60, 110, 170));
    QImage avatar() const override { return picture; }
    // Writes through both pointers without a check, so the caller has to pass two valid ones.
    void presenceStatus(int* s, QString* t) const override
    {
        *s = status;
        *t = text;
    }
    QString presenceStatusText() const override { return text; }
};

class AvatarViewTest : public shell_testing::ShellTest {};

TEST_F(AvatarViewTest, PresenceDotColoursAndTheLabel)
{
    struct Case {
        int status;
        QString text;
        QColor colour;
    };
    // An invalid QColor marks the status for which the dot must be hidden.
    const Case cases[] = {
        {2, "Online", QColor(119, 184, 0)},
        {3, "Offline", QColor(107, 107, 107)},
        {4, "Away", QColor(255, 200, 46)},
        {5, "Busy", QColor(243, 40, 55)},
        {6, "", QColor()},
    };
    host->setStyleSheet("background: white;");
    host->setAutoFillBackground(true);
    for (const Case& c : cases) {
        AvatarView avatar(QRect(100, 100, 96, 96), host.get());
        QLabel label(host.get());
        avatar.setStatusLabel(&label);
        auto identity = std::make_shared<Identity>();
        identity->status = c.status;
        identity->text = c.text;
        avatar.setIdentity(identity);
        avatar.show();
        host->show();
        EXPECT_EQ(label.text(), c.text);
        // The dot is centred on the middle of the right edge of the 96 pixel square: 96 - 8 = 88
        // across and 48 - 8 = 40 down.
        EXPECT_EQ(avatar.dotFrame(), QRect(88, 40, 16, 16));
        // The same frame moved by the view's origin at 100, 100. Half of the dot lies outside the
        // view, and Qt clips a child to its parent, so the dot has to be a sibling to be seen
        // whole.
        EXPECT_EQ(avatar.statusImg()->geometry(), QRect(188, 140, 16, 16)); // beside the picture, in its parent
        if (!c.colour.isValid()) {
            EXPECT_FALSE(avatar.isDotShown());
            EXPECT_TRUE(avatar.statusImg()->isHidden());
        } else {
            EXPECT_TRUE(avatar.isDotShown());
            EXPECT_EQ(avatar.dotColor(), c.colour);
            const QImage picture = host->grab().toImage();
            // The view covers the columns 100 to 195. Column 196 is the first one beyond it, so
            // the colour there proves that the outer half is painted.
            EXPECT_EQ(picture.pixelColor(196, 148), c.colour) << c.status; // the dot's centre, right of the edge
        }
        QDir().mkpath(testing_support::screenshotDir());
        // Takes in the view and the overhanging dot with a margin of 10 pixels on each side.
        host->grab(QRect(90, 90, 124, 116))
            .save((testing_support::screenshotDir() + QStringLiteral("/avatar_presence_%1.png")).arg(c.status));
    }
}

// Status 9 is not known to the view, which keeps the dot of the earlier status 5. This differs
// from status 6, which hides the dot.
TEST_F(AvatarViewTest, UnknownValuesLeaveTheDotAsItWas)
{
    AvatarView avatar(QRect(0, 0, 40, 40), host.get());
    avatar.presenceStatusChanged(5, "Busy");
    avatar.presenceStatusChanged(9, "What");
    EXPECT_TRUE(avatar.isDotShown());
    EXPECT_EQ(avatar.dotColor(), QColor(243, 40, 55));
}

TEST_F(AvatarViewTest, NoIdentityShowsTheDefaultPictureWithoutDot)
{
    const QImage fallback = face(QColor(150, 150, 150));
    // Registered only while the view is constructed. That defaultAvatar still returns the picture
    // afterwards shows that the view took it over in its constructor.
    core::Askable::registerConstValue(QVariant::fromValue(fallback), core::kAvatarMgrAvatar.text());
    AvatarView avatar(QRect(0, 0, 48, 48), host.get());
    core::Askable::unregisterKey(core::kAvatarMgrAvatar);
    EXPECT_EQ(avatar.defaultAvatar(), fallback);
    QLabel label("stale");
    avatar.setStatusLabel(&label);
    auto identity = std::make_shared<Identity>();
    identity->status = 4;
    identity->text = "Away";
    avatar.setIdentity(identity);
    EXPECT_EQ(avatar.avatarImg()->image(), identity->picture);
    // Removing the identity has to undo all three effects: the default picture returns, the dot
    // disappears and the label is emptied.
    avatar.setIdentity(nullptr);
    EXPECT_EQ(avatar.avatarImg()->image(), fallback);
    EXPECT_FALSE(avatar.isDotShown());
    EXPECT_EQ(label.text(), "");
    // A label given later takes the identity's text.
    avatar.setIdentity(identity);
    QLabel later;
    avatar.setStatusLabel(&later);
    EXPECT_EQ(later.text(), "Away");
    identity->status = 2;
    identity->text = "Online";
    // The identity sends no signal when its fields change, so the view must be told to read them
    // again.
    avatar.updatePresence();
    EXPECT_EQ(avatar.dotColor(), QColor(119, 184, 0));
    EXPECT_EQ(later.text(), "Online");
}

} // namespace
