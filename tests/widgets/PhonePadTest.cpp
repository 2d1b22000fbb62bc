/*
 * Follows PhonePad and DialerPhonePad from the lookup of a key at a point, through mouse and
 * keyboard input, to the delegate calls, the tones and the pixels drawn. Keys are numbered 1 to 12
 * row by row, with 10 for *, 11 for 0 and 12 for #, and 0 means no key. Recorder applies the
 * delegate calls to a number and logs their order, while Tones is installed as the sound player
 * and logs file names. Key rectangles are relative to the pad image, so the image origin must be
 * added wherever the pad is larger than its image.
 */
#include "ShellTestSupport.h"

#include "support/LoopWaits.h"
#include "widgets/DialerPhonePad.h"
#include "widgets/PhonePad.h"
#include "widgets/ShortSoundPlayer.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

using widgets::PhonePad;

namespace {

// Keeps two results of the same calls: the number as it would read, and the exact order of events,
// including key down and up, which leave the number alone.
struct Recorder : widgets::PhonePadDelegate {
    QString number;
    QStringList calls;
    void phonePadAppendString(PhonePad*, const QString& s) override
    {
        number += s;
        calls << "append " + s;
    }
    // Drops the last character before appending, so "0" followed by a replacement with "+" reads
    // "+". On an empty number chop does nothing and this acts as an append.
    void phonePadReplaceLastDigitWithString(PhonePad*, const QString& s) override
    {
        number.chop(1);
        number += s;
        calls << "replace " + s;
    }
    void phonePadKeyDown(PhonePad*, QChar c) override { calls << QStringLiteral("down ") + c; }
    void phonePadKeyUp(PhonePad*, QChar c) override { calls << QStringLiteral("up ") + c; }
};

struct Tones : widgets::ShortSoundPlayer {
    QStringList played;
    // Keeps only what follows the last slash, so the checks don't depend on the directory of the
    // sound files.
    void playShortSound(const QString& path) override { played << path.section('/', -1); }
};

class PhonePadTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        tones = std::make_shared<Tones>();
        widgets::ShortSoundPlayer::install(tones);
    }
    void TearDown() override
    {
        // The player is installed through a static call and belongs to no single pad, so it is
        // withdrawn here to keep later tests from playing into it.
        widgets::ShortSoundPlayer::install(nullptr);
        ShellTest::TearDown();
    }
    std::shared_ptr<Tones> tones;
};

// The pad image (282 x 230) centred in a 320 x 250 view starts at (19, 10).
TEST_F(PhonePadTest, KeyBoundariesBelongToTheNextColumnAndRow)
{
    PhonePad pad(QRect(0, 0, 320, 250));
    ASSERT_EQ(pad.imageOrigin(), QPointF(19, 10));
    struct Case {
        QPointF imagePoint;
        int key;
    };
    // Columns start at 0, 96 and 188 and end at 282; rows start at 0, 58, 115 and 172 and end at
    // 230. A start belongs to its key and an end does not: (100, 171.9) is in the third row,
    // second column, so key 8, and (100, 172) is already key 11.
    const Case cases[] = {
        {{0, 0}, 1},       {{95.9, 0}, 1},     {{96, 0}, 2},    {{187.9, 10}, 2}, {{188, 10}, 3},   {{281.9, 10}, 3},
        {{282, 10}, 0},    {{10, 57.9}, 1},    {{10, 58}, 4},   {{10, 115}, 7},   {{10, 114.9}, 4}, {{100, 172}, 11},
        {{100, 171.9}, 8}, {{200, 229.9}, 12}, {{200, 230}, 0}, {{-0.1, 10}, 0},  {{10, -0.1}, 0},  {{50, 200}, 10},
    };
    // The table is in image coordinates but the lookup takes pad coordinates, so {96, 0} is asked
    // for at (115, 10).
    for (const Case& c : cases)
        EXPECT_EQ(pad.keyForPoint(c.imagePoint + pad.imageOrigin()), c.key)
            << c.imagePoint.x() << "," << c.imagePoint.y();
}

TEST_F(PhonePadTest, KeyRectanglesFollowTheGrid)
{
    PhonePad pad(QRect(0, 0, 282, 230));
    EXPECT_EQ(pad.rectForKey(1), QRectF(0, 0, 96, 58));
    // The middle column and row are narrower than the first: 188 - 96 = 92 and 115 - 58 = 57.
    EXPECT_EQ(pad.rectForKey(5), QRectF(96, 58, 92, 57));
    EXPECT_EQ(pad.rectForKey(9), QRectF(188, 115, 94, 57));
    EXPECT_EQ(pad.rectForKey(11), QRectF(96, 172, 92, 58));
    // A number beyond the twelve keys gives a null rectangle.
    EXPECT_EQ(pad.rectForKey(13), QRectF());
    widgets::DialerPhonePad dialer(QRect(0, 0, 320, 273));
    // The last key ends exactly at the image corner: 212 + 108 = 320 and 205 + 68 = 273.
    EXPECT_EQ(dialer.rectForKey(12), QRectF(212, 205, 108, 68));
    EXPECT_EQ(dialer.keypadImage().size(), QSize(320, 273));
    EXPECT_EQ(dialer.keyForPoint(QPointF(107, 69)), 5);
}

TEST_F(PhonePadTest, TabletGridIsTwiceAsLarge)
{
    widgets::Environment::setTablet(true);
    PhonePad pad(QRect(0, 0, 564, 460));
    // Every edge of key 5 is doubled: 96 and 58 become 192 and 116, and 92 x 57 becomes 184 x 114.
    EXPECT_EQ(pad.rectForKey(5), QRectF(192, 116, 184, 114));
    EXPECT_EQ(pad.keyForPoint(QPointF(191.9, 10)), 1);
    EXPECT_EQ(pad.keyForPoint(QPointF(192, 10)), 2);
}

TEST_F(PhonePadTest, KeyDownAppendsPlaysAndReportsAndKeyUpReports)
{
    PhonePad pad(QRect(0, 0, 282, 230));
    Recorder recorder;
    pad.setDelegate(&recorder);
    QTest::mousePress(&pad, Qt::LeftButton, {}, pad.rectForKey(10).center().toPoint());
    EXPECT_EQ(pad.downKey(), 10);
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, pad.rectForKey(10).center().toPoint());
    EXPECT_EQ(pad.downKey(), 0);
    QTest::mousePress(&pad, Qt::LeftButton, {}, pad.rectForKey(12).center().toPoint());
    // The key up belongs to the key that went down, not to whatever lies under the pointer, so "up
    // #" is still reported.
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(500, 500)); // released outside
    EXPECT_EQ(recorder.calls, (QStringList{"append *", "down *", "up *", "append #", "down #", "up #"}));
    EXPECT_EQ(tones->played, (QStringList{"dtmf-s.wav", "dtmf-#.wav"}));
}

TEST_F(PhonePadTest, TypedDigitsPressTheirKeysAndEnterAsksForACallOnce)
{
    widgets::DialerPhonePad pad(QRect(0, 0, 320, 250));
    Recorder recorder;
    pad.setDelegate(&recorder);
    int calls = 0;
    QObject::connect(&pad, &PhonePad::callRequested, [&calls] { ++calls; });
    EXPECT_EQ(pad.focusPolicy(), Qt::StrongFocus);
    // "+" has no key of its own: it is appended without key down, key up or tone. The letter "a"
    // is dropped altogether.
    QTest::keyClicks(&pad, "1*0#+a");
    QTest::keyClick(&pad, Qt::Key_Return);
    QTest::keyClick(&pad, Qt::Key_Enter);
    EXPECT_EQ(recorder.number, "1*0#+");
    EXPECT_EQ(recorder.calls,
              (QStringList{"append 1", "down 1", "up 1", "append *", "down *", "up *", "append 0", "down 0", "up 0",
                           "append #", "down #", "up #", "append +"}));
    EXPECT_EQ(tones->played, (QStringList{"dtmf-1.wav", "dtmf-s.wav", "dtmf-0.wav", "dtmf-#.wav"}));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(pad.downKey(), 0);
    // A key held down types once.
    QTest::sendKeyEvent(QTest::KeyAction::Press, &pad, Qt::Key_5, '5', {});
    // The last argument marks the event as an auto-repeat; the pad must ignore it, or the number
    // would end in "+55".
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_5, {}, QStringLiteral("5"), true);
    QCoreApplication::sendEvent(&pad, &repeat);
    QTest::sendKeyEvent(QTest::KeyAction::Release, &pad, Qt::Key_5, '5', {});
    EXPECT_TRUE(recorder.number.endsWith("+5")) << recorder.number.toStdString();
    EXPECT_EQ(pad.accessibleName(), "Dial pad");
}

TEST_F(PhonePadTest, TouchOutsideTheImageDoesNothing)
{
    PhonePad pad(QRect(0, 0, 320, 250));
    Recorder recorder;
    pad.setDelegate(&recorder);
    // The image covers x from 19 to 301 and y from 10 to 240, so these points lie to the left,
    // above, to the right and below it.
    for (QPoint p : {QPoint(5, 100), QPoint(100, 5), QPoint(310, 100), QPoint(100, 245)}) {
        QTest::mousePress(&pad, Qt::LeftButton, {}, p);
        EXPECT_EQ(pad.downKey(), 0);
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, p);
    }
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(tones->played.isEmpty());
}

TEST_F(PhonePadTest, HoldingZeroHalfASecondGivesPlus)
{
    PhonePad pad(QRect(0, 0, 282, 230));
    Recorder recorder;
    pad.setDelegate(&recorder);
    const QPoint zero = pad.rectForKey(11).center().toPoint();
    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(&pad, Qt::LeftButton, {}, zero);
    // The digit is appended at once on the press; the hold only replaces it later.
    EXPECT_EQ(recorder.number, "0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.number == "+"; }, 5000));
    EXPECT_EQ(recorder.number, "+");
    // The bound lies below the half second, so a timer firing slightly early passes while an
    // immediate replacement fails.
    EXPECT_GE(clock.elapsed(), 400);
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, zero);
    // The key up still names the digit of the key, although the number now holds "+".
    EXPECT_EQ(recorder.calls, (QStringList{"append 0", "down 0", "replace +", "up 0"}));
}

TEST_F(PhonePadTest, LiftingEarlyOrHoldingOtherKeysKeepsTheDigit)
{
    PhonePad pad(QRect(0, 0, 282, 230));
    Recorder recorder;
    pad.setDelegate(&recorder);
    QTest::mousePress(&pad, Qt::LeftButton, {}, pad.rectForKey(11).center().toPoint());
    // Lifting has to cancel the pending hold of 0; otherwise it would fire during the wait below
    // and change the number.
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, pad.rectForKey(11).center().toPoint());
    QTest::mousePress(&pad, Qt::LeftButton, {}, pad.rectForKey(7).center().toPoint());
    ASSERT_TRUE(testing_support::waitPastTimer(500)); // past the half second of a hold
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, pad.rectForKey(7).center().toPoint());
    EXPECT_EQ(recorder.number, "07");
    // The later hold steps use the key table; the pad schedules none of them itself.
    QTest::mousePress(&pad, Qt::LeftButton, {}, pad.rectForKey(7).center().toPoint());
    // Each step replaces the last character: "077" becomes "07S" and then "07Q".
    pad.handleKeyPressAndHold4();
    pad.handleKeyPressAndHold2();
    EXPECT_EQ(recorder.number, "07Q"); // "7" appended, then S, then Q
    pad.cancelTracking();
}

TEST_F(PhonePadTest, HoldReplacementsAndToneNames)
{
    // The arguments are the key number and the hold step; a null string means there is nothing to
    // replace at that step.
    EXPECT_EQ(PhonePad::holdReplacement(11, 1), "+");
    EXPECT_EQ(PhonePad::holdReplacement(11, 2), "-");
    EXPECT_EQ(PhonePad::holdReplacement(9, 4), "Z");
    EXPECT_EQ(PhonePad::holdReplacement(12, 3), ",");
    EXPECT_TRUE(PhonePad::holdReplacement(1, 2).isNull());
    EXPECT_TRUE(PhonePad::holdReplacement(2, 1).isNull());
    EXPECT_EQ(PhonePad::toneFileName(1), "dtmf-1.wav");
    // The file is named after the character on the key, not after the key number.
    EXPECT_EQ(PhonePad::toneFileName(11), "dtmf-0.wav");
}

TEST_F(PhonePadTest, DelegateWithoutOperationsStillGetsTonesAndDrawing)
{
    PhonePad pad(QRect(0, 0, 282, 230));
    // The base class is used as it is, so its operations need default bodies; a pure virtual one
    // would stop this from compiling.
    widgets::PhonePadDelegate silent;
    pad.setDelegate(&silent);
    const QPoint five = pad.rectForKey(5).center().toPoint();
    QTest::mousePress(&pad, Qt::LeftButton, {}, five);
    const QImage drawn = pad.grab().toImage();
    const QImage pressed = pad.pressedImage();
    // The pad is as large as its image, so the origin is (0, 0) and one point serves for the pad
    // and both images.
    EXPECT_EQ(drawn.pixelColor(five), pressed.pixelColor(five));
    EXPECT_EQ(tones->played, QStringList{"dtmf-5.wav"});
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, five);
    EXPECT_EQ(pad.grab().toImage().pixelColor(five), pad.keypadImage().pixelColor(five));
}

TEST_F(PhonePadTest, DoubleScalePressedImageIsCutAtTwiceThePointRectangle)
{
    class TwoX : public PhonePad {
    public:
        using PhonePad::PhonePad;
        // Solid blue in the pressed image makes it visible which pixels of the pad were taken from
        // it.
        QImage pressedImage() override
        {
            QImage image = PhonePad::pressedImage().scaled(564, 460);
            image.fill(Qt::blue);
            // 564 x 460 pixels at ratio 2 still measure 282 x 230 points, so only the pixel
            // density differs from the base image.
            image.setDevicePixelRatio(2);
            return image;
        }
    };
    TwoX pad(QRect(0, 0, 282, 230));
    pad.handleKeyDown(pad.rectForKey(5).center());
    // The crop is in image pixels: key 5 at (96, 58, 92, 57) in points, times two.
    EXPECT_EQ(pad.pressedCropRect(), QRect(192, 116, 184, 114));
    const QImage drawn = pad.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(pad.rectForKey(5).center().toPoint()), QColor(Qt::blue));
    // Key 1 must stay unpressed, which shows that only the crop is drawn and not the whole pressed
    // image.
    EXPECT_NE(drawn.pixelColor(pad.rectForKey(1).center().toPoint()), QColor(Qt::blue));
    pad.cancelTracking();
}

TEST_F(PhonePadTest, ScreenshotsOfThePads)
{
    PhonePad pad(QRect(0, 0, 320, 250));
    pad.handleKeyDown(pad.rectForKey(5).center() + pad.imageOrigin());
    saveScreenshot("phone_pad", &pad);
    pad.cancelTracking();
    widgets::DialerPhonePad dialer(QRect(0, 0, 320, 273));
    dialer.handleKeyDown(dialer.rectForKey(11).center());
    saveScreenshot("dialer_phone_pad", &dialer);
    dialer.cancelTracking();
    pad.showBackground();
    saveScreenshot("phone_pad_black", &pad);
}

} // namespace
