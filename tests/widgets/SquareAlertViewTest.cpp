/*
 * Shows alerts over a phone-sized host and checks their layout and their answers to taps and keys.
 * alert->show() reaches the presenter that ShellTest registered, and present() returns the popup
 * then on top. A tapped stripe, a key or the close button dismisses the alert, seen as a depth of
 * 0, and tells the delegate. A dismissed alert deletes itself unless WA_DeleteOnClose is off, so
 * tests that delete it by hand, show it again or hold it in a local variable switch that off
 * first.
 */
#include "ShellTestSupport.h"

#include "widgets/PopupWrappingView.h"
#include "widgets/SquareAlertView.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QTest>

using widgets::SquareAlertView;

namespace {

class SquareAlertViewTest : public shell_testing::ShellTest {
protected:
    // Shows the alert through the registered presenter and hands back its popup.
    widgets::PopupWrappingView* present(SquareAlertView* alert)
    {
        host->show();
        alert->show();
        // Null when the top is not such a popup, so a test that uses the result has to assert on
        // it first.
        return qobject_cast<widgets::PopupWrappingView*>(presenter->top());
    }
};

// A tap carries the stripe's index: 0 for the confirm button, the other buttons from 1. Dismissals
// without an answer are counted apart.
struct RecordingDelegate : widgets::SquareAlertViewDelegate {
    QList<qint64> taps;
    int dismissals = 0;
    void squareAlertView(SquareAlertView*, qint64 index) override { taps << index; }
    void squareAlertViewDissmised(SquareAlertView*) override { ++dismissals; }
};

QLabel* buttonLabel(QWidget* stripe) { return stripe->findChild<QLabel*>(QStringLiteral("buttonLabel")); }

TEST_F(SquareAlertViewTest, StackedAlertSizes)
{
    auto* alert = new SquareAlertView;
    alert->setAlertTitle(QStringLiteral("Account error"));
    alert->setMessage(QStringLiteral("The server refused the password of this account. Check it in the settings."));
    ASSERT_NE(present(alert), nullptr);
    const int messageHeight = alert->messageLabel()->height();
    EXPECT_GT(messageHeight, 20);
    // The title takes 30 and the message its own height plus a gap of 10. A message 40 high would
    // give 80, and 140 for the content with its one stripe of 60.
    EXPECT_EQ(alert->getLabelsHeight(), 30 + messageHeight + 10);
    const QRect content = alert->contentView()->geometry();
    EXPECT_EQ(content.size(), QSize(160, 30 + messageHeight + 10 + 60));
    EXPECT_EQ(content.center(), alert->rect().center());
    EXPECT_EQ(alert->confirmButton()->geometry(), QRect(0, 30 + messageHeight + 10, 160, 60));
    EXPECT_EQ(widgets::tagOf(alert->confirmButton()), 300);
    EXPECT_EQ(buttonLabel(alert->confirmButton())->text(), QStringLiteral("OK"));
    EXPECT_EQ(buttonLabel(alert->confirmButton())->font().pixelSize(), 20);
}

TEST_F(SquareAlertViewTest, TitlesAndMessagesFromOutsideAreShownAsWritten)
{
    for (const QString& text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(text.toStdString());
        auto* alert = new SquareAlertView;
        alert->setAttribute(Qt::WA_DeleteOnClose, false);
        alert->setAlertTitle(text);
        alert->setMessage(text);
        present(alert);
        for (const QLabel* label : {alert->titleLabel(), alert->messageLabel()}) {
            ASSERT_NE(label, nullptr);
            // QLabel's default format, Qt::AutoText, would render such strings as rich text while
            // text() still returned them unchanged, so the format is checked as well.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), text);
        }
        presenter->dismissFullScreen();
        delete alert;
    }
}

TEST_F(SquareAlertViewTest, SideBySideStripes)
{
    auto* alert = new SquareAlertView;
    alert->setAlertTitle(QStringLiteral("Call"));
    alert->setMessage(QString(""));
    alert->setIsVertical(false);
    alert->setButtonTitle(QStringLiteral("Cancel"));
    alert->setOtherButtonTitles({QStringLiteral("Mobile"), QStringLiteral("Work")});
    present(alert);
    EXPECT_EQ(alert->getLabelsHeight(), 30);
    // The stripes share the top of 30, right under the title, as the empty message takes no space.
    // They begin 170 apart: at 0, 170 and 340.
    EXPECT_EQ(alert->stripeAt(0)->geometry(), QRect(0, 30, 160, 60));
    EXPECT_EQ(alert->stripeAt(1)->geometry(), QRect(170, 30, 140, 60));
    EXPECT_EQ(alert->stripeAt(2)->geometry(), QRect(340, 30, 140, 60));
    EXPECT_EQ(alert->contentView()->size(), QSize(310, 30 + 180));
}

TEST_F(SquareAlertViewTest, TitlesAndMessagesTakeTheirSpace)
{
    struct Case {
        const char* name;
        QString title;
        QString message;
        bool messageCounts;
        int titleSpace;
    };
    // QString("") is empty but not null, QString() is null, and the alert tells them apart: an
    // empty title takes 0, a null one still 30. An empty message drops its gap of 10 as well.
    const Case cases[] = {
        {"empty title takes no space", QString(""), QStringLiteral("Hello"), true, 0},
        {"missing title takes 30", QString(), QStringLiteral("Hello"), true, 30},
        {"empty message takes no space", QStringLiteral("Title"), QString(""), false, 30},
        {"both empty", QString(""), QString(""), false, 0},
    };
    for (const Case& c : cases) {
        auto* alert = new SquareAlertView;
        alert->setAttribute(Qt::WA_DeleteOnClose, false);
        alert->setAlertTitle(c.title);
        alert->setMessage(c.message);
        present(alert);
        const double message = c.messageCounts ? alert->messageLabel()->height() + 10 : 0;
        EXPECT_EQ(alert->getLabelsHeight(), c.titleSpace + message) << c.name;
        EXPECT_EQ(alert->confirmButton()->y(), int(c.titleSpace + message)) << c.name;
        // The message never runs into the buttons.
        EXPECT_LE(alert->messageLabel()->geometry().bottom(), alert->confirmButton()->y()) << c.name;
        presenter->dismissFullScreen();
        delete alert;
    }
}

TEST_F(SquareAlertViewTest, TappedStripeReportsItsIndex)
{
    for (qint64 tapped : {0, 1, 2, 3}) {
        RecordingDelegate delegate;
        // QPointer turns null when the alert is deleted, so the test can see that without touching
        // freed memory.
        QPointer<SquareAlertView> alert = new SquareAlertView;
        alert->setAlertTitle(QStringLiteral("Choose"));
        alert->setOtherButtonTitles({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        alert->setDelegate(&delegate);
        present(alert);
        ASSERT_EQ(presenter->depth(), 1);
        QTest::mouseClick(alert->stripeAt(tapped), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(delegate.taps, QList<qint64>{tapped});
        EXPECT_EQ(presenter->depth(), 0);
        // Deferred deletion waits for the event loop, which is not running here, so it is carried
        // out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alert.isNull()) << "a dismissed alert goes away";
    }
}

TEST_F(SquareAlertViewTest, KeysAnswerTheAlert)
{
    struct Case {
        Qt::Key key;
        qint64 stripe;
        QList<qint64> taps;
        int dismissals;
    };
    // Return, Space and Enter answer with the stripe that has the focus, not just the confirm
    // button. Escape taps nothing, whichever stripe has the focus, and counts as one dismissal.
    const Case cases[] = {
        {Qt::Key_Return, 1, {1}, 0},
        {Qt::Key_Space, 0, {0}, 0},
        {Qt::Key_Enter, 2, {2}, 0},
        {Qt::Key_Escape, 1, {}, 1},
    };
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        auto* alert = new SquareAlertView;
        alert->setOtherButtonTitles({QStringLiteral("One"), QStringLiteral("Two")});
        alert->setDelegate(&delegate);
        present(alert);
        EXPECT_EQ(alert->focusWidget(), alert->confirmButton()) << c.key;
        EXPECT_EQ(alert->stripeAt(1)->accessibleName(), QStringLiteral("One"));
        EXPECT_EQ(alert->stripeAt(1)->focusPolicy(), Qt::StrongFocus);
        alert->stripeAt(c.stripe)->setFocus();
        QTest::keyClick(alert->stripeAt(c.stripe), c.key);
        EXPECT_EQ(delegate.taps, c.taps) << c.key;
        EXPECT_EQ(delegate.dismissals, c.dismissals) << c.key;
        EXPECT_EQ(presenter->depth(), 0) << c.key;
        // Deletes the dismissed alert while the delegate it was given still exists; the delegate
        // ends with this round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SquareAlertViewTest, CloseButtonDismissesAndTellsTheDelegate)
{
    RecordingDelegate delegate;
    auto* alert = new SquareAlertView;
    alert->setDelegate(&delegate);
    auto* popup = present(alert);
    ASSERT_NE(popup, nullptr);
    QTest::mouseClick(popup->closeBtn(), Qt::LeftButton);
    EXPECT_EQ(delegate.dismissals, 1);
    EXPECT_TRUE(delegate.taps.isEmpty());
    EXPECT_EQ(presenter->depth(), 0);
}

TEST_F(SquareAlertViewTest, ReshownAlertKeepsAllItsButtons)
{
    SquareAlertView alert;
    alert.setAttribute(Qt::WA_DeleteOnClose, false);
    alert.setOtherButtonTitles({QStringLiteral("One"), QStringLiteral("Two")});
    present(&alert);
    ASSERT_NE(alert.stripeAt(2), nullptr);
    presenter->dismissFullScreen();
    alert.setOtherButtonTitles({QStringLiteral("Uno"), QStringLiteral("Dos"), QStringLiteral("Tres")});
    present(&alert);
    for (qint64 i = 1; i <= 3; ++i)
        ASSERT_NE(alert.stripeAt(i), nullptr) << i;
    // New titles replace the old ones instead of joining them: index 1 is now Uno, and the height
    // counts four stripes, the confirm button and three others, 240 in all.
    EXPECT_EQ(buttonLabel(alert.stripeAt(1))->text(), QStringLiteral("Uno"));
    EXPECT_EQ(alert.numberOfOtherButtons(), 3);
    EXPECT_EQ(alert.contentView()->height(), int(alert.getLabelsHeight()) + 4 * 60);
    presenter->dismissFullScreen();
}

TEST_F(SquareAlertViewTest, AlignmentBits)
{
    struct Case {
        qint64 alignment;
        QPoint topLeft;
    };
    // A y of -1 stands for centred, -2 for 10 above the bottom edge. The content is 160 wide in a
    // host of 320, so x is 80 in the middle and 160 at the right. Bit 4 means top, 8 bottom, 2
    // right; 1 means left, but with 16 set the content is centred all the same.
    for (const Case& c : {Case{0, QPoint(80, -1)}, Case{16 | 1, QPoint(80, -1)}, Case{4, QPoint(80, 0)},
                          Case{4 | 1, QPoint(0, 0)}, Case{2, QPoint(160, -1)}, Case{8, QPoint(80, -2)}}) {
        SquareAlertView alert;
        alert.setAttribute(Qt::WA_DeleteOnClose, false);
        alert.setAlertTitle(QStringLiteral("Title"));
        alert.setMessage(QString(""));
        alert.setSAVAlignment(c.alignment);
        present(&alert);
        const QRect content = alert.contentView()->geometry();
        // A title of 30 and one stripe of 60 make the content 90 high: centred it starts at 195,
        // at the bottom at 480 - 90 - 10 = 380.
        const int centredY = (480 - content.height()) / 2;
        const int expectedY = c.topLeft.y() == -1 ? centredY : c.topLeft.y() == -2 ? 480 - content.height() - 10 : 0;
        EXPECT_EQ(content.topLeft(), QPoint(c.topLeft.x(), expectedY)) << c.alignment;
        presenter->dismissFullScreen();
    }
}

TEST_F(SquareAlertViewTest, ButtonImagesAndFontSize)
{
    SquareAlertView alert;
    alert.setAttribute(Qt::WA_DeleteOnClose, false);
    alert.setButtonFontSize(14);
    alert.setOtherButtonTitles({QStringLiteral("Accept")});
    // Images go to the other buttons in order, so the first one belongs to stripe 1, not to the
    // confirm button.
    alert.setOtherButtonImages({QStringLiteral("accept_icon_online")});
    present(&alert);
    EXPECT_EQ(buttonLabel(alert.confirmButton())->font().pixelSize(), 14);
    QWidget* icon = alert.stripeAt(1)->findChild<QWidget*>(QStringLiteral("buttonImage"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(30, 30));
    // QRect::center() rounds down: an icon covering 10 to 39 has its centre at 24, so this one
    // begins at 10, 10.
    EXPECT_EQ(icon->geometry().center(), QPoint(24, 24));
    presenter->dismissFullScreen();
}

TEST_F(SquareAlertViewTest, PictureOfAnAlert)
{
    widgets::setBackground(host.get(), QBrush(QColor(0xf4, 0xf4, 0xf4)));
    auto* alert = new SquareAlertView;
    alert->setAlertTitle(QStringLiteral("Account error"));
    alert->setMessage(QStringLiteral("The server refused the password of this account."));
    alert->setButtonTitle(QStringLiteral("Settings"));
    alert->setOtherButtonTitles({QStringLiteral("Try again"), QStringLiteral("Cancel")});
    present(alert);
    // Loaded back from the saved path, so a file that cannot be read gives a null picture; how the
    // alert looks is not compared.
    const QImage picture(saveScreenshot(QStringLiteral("alert")));
    ASSERT_FALSE(picture.isNull());
}

} // namespace
