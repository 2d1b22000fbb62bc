// The code scanner against real zbar decoding: a QR picture gives its text through one callback,
// a cancel or a reader that cannot read through the other, and Interleaved 2 of 5 stays unread.
#include "FakeAudioDevices.h"

#include "core/Askable.h"
#include "support/TestPaths.h"
#include "widgets/Keys.h"
#include "widgets/ViewPresenter.h"
#include "widgets/media/CodeReader.h"
#include "widgets/media/Keys.h"
#include "widgets/media/QRCodeScanner.h"
#include "widgets/media/QRReaderView.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <zbar.h>

using namespace zbar;

namespace {

using widgets::QRCodeScanner;

// The text held by qr-code.png; the picture and this constant have to change together.
const QString kText = QStringLiteral("softphone:scan test 42");

QImage qrPicture() { return QImage(testing_support::sourcePath(QStringLiteral("tests/widgets/media/qr-code.png"))); }

// An Interleaved 2 of 5 bar code of the digits, drawn as its bars: narrow 2, wide 5 pixels.
QImage interleaved2of5(const QString& digits)
{
    // Indexed by the digit. Each digit has five elements, two of them wide.
    static const char* patterns[10]
        = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw", "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
    QList<int> widths{2, 2, 2, 2}; // start: bar, space, bar, space, all narrow
    // Digits go in pairs: the first sets five bars, the second the five spaces between them. For
    // "12" that is wnnnw woven with nwnnw, giving the widths 5 2, 2 5, 2 2, 2 2, 5 5. An odd last
    // digit is left out.
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        const char* bars = patterns[digits[i].digitValue()];
        const char* spaces = patterns[digits[i + 1].digitValue()];
        for (int k = 0; k < 5; ++k)
            widths << (bars[k] == 'w' ? 5 : 2) << (spaces[k] == 'w' ? 5 : 2);
    }
    widths << 5 << 2 << 2; // stop: wide bar, narrow space, narrow bar
    // Room for 20 white pixels on each side, which is why drawing starts at x = 20. Eight digits
    // need 8 for the start, 4 * 32 for the pairs and 9 for the stop: 185 pixels with the margins.
    int total = 40;
    for (int w : widths)
        total += w;
    QImage picture(total, 80, QImage::Format_Grayscale8);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int x = 20;
    for (int i = 0; i < widths.size(); ++i) {
        // Even places are bars and odd ones spaces; the spaces only move x on over the white
        // ground.
        if (i % 2 == 0)
            painter.fillRect(x, 10, widths[i], 60, Qt::black);
        x += widths[i];
    }
    return picture;
}

// What zbar itself reads with its default symbologies.
QStringList zbarDefaults(const QImage& picture)
{
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // QImage pads its rows to a multiple of four bytes, while zbar expects them packed, so the
    // rows are copied one by one without the padding.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
    // Without a cleanup handler zbar neither copies nor frees the data, so pixels has to live
    // until the image is destroyed.
    zbar_image_set_data(image, pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList texts;
    if (zbar_scan_image(scanner, image) > 0)
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
            texts << QString::fromUtf8(zbar_symbol_get_data(s));
    // The texts are already copied into QStrings, so the symbols may go together with the image.
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return texts;
}

// Stands in for the window that shows the reader. It deletes the shown view at once when
// dismissed, so the scanner must not touch its reader after that.
struct Shell : QObject, widgets::ViewPresenter {
    void presentView(QWidget* view, int) override { delete view; }
    QWidget* currentModalView() const override { return shown; }
    void pressentFullScreenViewController(QWidget* controller) override
    {
        ++presented;
        shown = controller;
        controller->show();
    }
    void dismissFullScreen() override
    {
        ++dismissed;
        delete shown;
        shown = nullptr;
    }
    void fixPosAndSizes(QWidget*, int) override {}
    QWidget* shown = nullptr;
    int presented = 0, dismissed = 0;
};

// The scanner finds these methods by their names, so they need Q_INVOKABLE and the moc output
// included at the end of the file.
class Target : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void scanned(const QString& text) { texts << text; }
    Q_INVOKABLE void scanCancelled() { ++cancels; }
    QStringList texts;
    int cancels = 0;
};

class QRCodeScannerTest : public testing::Test {
protected:
    void SetUp() override
    {
        devices->camera = true; // the reader waits for frames the test hands it
        widgets::AudioDevices::setCurrent(devices);
        // The scanner gets its presenter through this key, so it must be registered before a scan;
        // TearDown frees the key for the next test.
        core::Askable::registerConstValue(shell, widgets::kDorvoViewsInstance.text());
    }
    void TearDown() override
    {
        core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
        widgets::AudioDevices::setCurrent(nullptr);
    }
    widgets::QRReaderView* reader() const { return scanner.currentReader(); }

    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    // Declared after devices and shell, so it is destroyed before them.
    QRCodeScanner scanner;
    QStringList successes;
    int cancels = 0;
    QRCodeScanner::Success onSuccess = [this](const QString& text) { successes << text; };
    QRCodeScanner::Cancel onCancel = [this] { ++cancels; };
};

TEST(CodeReader, AQrPictureIsReadAndInterleaved2of5IsNot)
{
    EXPECT_EQ(widgets::readCodes(qrPicture()), QStringList{kText});
    const QImage bars = interleaved2of5(QStringLiteral("12345678"));
    // The counter-check: if zbar itself could not read the drawn bars, the empty answer on the
    // next line would prove nothing.
    ASSERT_EQ(zbarDefaults(bars), QStringList{QStringLiteral("12345678")}) << "the picture is a readable I2/5 code";
    EXPECT_TRUE(widgets::readCodes(bars).isEmpty());
    EXPECT_TRUE(widgets::readCodes(QImage()).isEmpty());
}

TEST_F(QRCodeScannerTest, ADecodedCodeCallsOnlyTheSuccessCallbackOnceAndClosesTheReader)
{
    scanner.scanWithSuccessBlock(onSuccess, onCancel);
    ASSERT_EQ(shell->presented, 1);
    ASSERT_TRUE(reader());
    reader()->scanImage(QImage(60, 60, QImage::Format_RGB32)); // a frame without a code
    // A frame without a code keeps the scan open: no callback and no dismissal.
    EXPECT_TRUE(successes.isEmpty());
    EXPECT_EQ(shell->dismissed, 0);
    reader()->scanImage(qrPicture());
    EXPECT_EQ(successes, QStringList{kText});
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(shell->dismissed, 1);
    // The shell has deleted the view, so the scanner must no longer offer it as the current
    // reader.
    EXPECT_FALSE(reader());
}

TEST_F(QRCodeScannerTest, CancelAndAReaderWithoutCameraCallOnlyTheCancelCallback)
{
    scanner.scanWithSuccessBlock(onSuccess, onCancel);
    QTest::mouseClick(reader()->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(successes.isEmpty());
    EXPECT_EQ(shell->dismissed, 1);

    devices->camera = false;
    scanner.scanWithSuccessBlock(onSuccess, onCancel);
    // Without a camera the cancel may come only after control is back in the event loop, so the
    // test waits for it, up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancels == 2; }, 5000));
    EXPECT_EQ(shell->dismissed, 2);
    EXPECT_TRUE(successes.isEmpty());
}

TEST_F(QRCodeScannerTest, ASecondScanReplacesTheCallbacksOfThePendingOne)
{
    int firstCalls = 0;
    scanner.scanWithSuccessBlock([&](const QString&) { ++firstCalls; }, [&] { ++firstCalls; });
    // Guarded, because the second scan could delete this reader. The shell only replaces its
    // pointer, and the test needs the old reader alive to show that it has gone silent.
    QPointer<widgets::QRReaderView> first = reader();
    scanner.scanWithSuccessBlock(onSuccess, onCancel);
    ASSERT_TRUE(first);
    first->scanImage(qrPicture());
    EXPECT_TRUE(successes.isEmpty()) << "the first reader answers no more";
    reader()->scanImage(qrPicture());
    EXPECT_EQ(successes, QStringList{kText});
    // Neither callback of the first scan may run, not even the cancel, when another scan takes its
    // place.
    EXPECT_EQ(firstCalls, 0);
}

TEST_F(QRCodeScannerTest, ATargetGetsTheTextOrACancelWithNothing)
{
    Target target;
    scanner.scanWithTarget(&target, "scanned", "scanCancelled");
    reader()->scanImage(qrPicture());
    EXPECT_EQ(target.texts, QStringList{kText});
    // The target is handed over anew for each scan.
    scanner.scanWithTarget(&target, "scanned", "scanCancelled");
    reader()->cancel();
    EXPECT_EQ(target.cancels, 1);
    // The cancel calls its own method and adds no empty text to the list.
    EXPECT_EQ(target.texts.size(), 1);
}

TEST_F(QRCodeScannerTest, SetupAndRegisterPublishesOneScanner)
{
    QRCodeScanner::setupAndRegister();
    EXPECT_TRUE(core::Askable::askFor<QRCodeScanner>(widgets::kQRScanner));
    // The key is taken by then, so a second registration throws and does not replace the scanner
    // silently.
    EXPECT_ANY_THROW(QRCodeScanner::setupAndRegister());
    // The registration would outlive this test and make a later setup throw, so it is undone here.
    core::Askable::unregisterKey(widgets::kQRScanner);
}

} // namespace

#include "QRCodeScannerTest.moc"
