/*
 * Exercises the shell's small widgets by building each one, feeding it values or mouse events and
 * reading back its text, colours, geometry or drawn pixels. Tests on the LabelsTest fixture can
 * use its `host` window as a parent, while the contrast tests are plain calculations on colours
 * and need no fixture. The account status tests share process-wide registrations: a fake account
 * goes in under a key, the label reads it, and the registration must be gone again before the next
 * test. The busy alert is one shared instance, so each test that shows it also has to dismiss it.
 */
#include "ShellTestSupport.h"
#include "core/AccountValues.h"
#include "support/FakeAccountStates.h"
#include "support/LogCapture.h"

#include "core/Keys.h"
#include "support/LoopWaits.h"
#include "widgets/CommitAlert.h"
#include "widgets/Contrast.h"
#include "widgets/ElidedLabel.h"
#include "widgets/GUICustomizer.h"
#include "widgets/GradientView.h"
#include "widgets/HttpLinkLabel.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/RoundedView.h"
#include "widgets/ShellImages.h"
#include "widgets/SipStatusLabel.h"
#include "widgets/UIQNDAlertView.h"
#include "widgets/UnderLineWithEnds.h"
#include "widgets/ViewTags.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {

class LabelsTest : public shell_testing::ShellTest {
protected:
    // Runs also when an ASSERT has ended a test early, so an account registered by one test cannot
    // show up in the label of the next. The key goes before the base class takes its own set-up
    // down.
    void TearDown() override
    {
        // A test may have unregistered the key itself, as SipStatusShowsTheDefaultAccount does to
        // reach its last check, so it can be gone already.
        if (core::Askable::keyRegistered(core::kAccountsAccountsDef))
            core::Askable::unregisterKey(core::kAccountsAccountsDef);
        ShellTest::TearDown();
    }
};

// An account that answers from a map. A key missing from the map gives an invalid QVariant, which
// is how a test plays an account that has no status code yet.
class FakeAccount : public QObject, public core::AccountValues {
    Q_OBJECT
public:
    // Open to the tests, which replace the whole map while the account stays registered; the label
    // then finds the new values at its next reading.
    QVariantMap values;
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
};

TEST_F(LabelsTest, LinkKeepsItsOwnScheme)
{
    struct Case {
        const char* text;
        const char* address;
    };
    const Case cases[] = {
        {"example.com", "https://example.com"},
        {"www.example.com/path?q=1", "https://www.example.com/path?q=1"},
        {"HTTP://Example.com", "http://example.com"},
        {"https://secure.example.com", "https://secure.example.com"},
        {"example.com:8080/x", "https://example.com:8080/x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widgets::HttpLinkLabel::addressFor(QString::fromLatin1(c.text)).toString(),
                  QString::fromLatin1(c.address))
            << c.text;
}

TEST_F(LabelsTest, TappedLinkOpensItsAddressOrLogs)
{
    QList<QUrl> opened;
    // The opener captures this by reference and reads it at each call, so turning it to false
    // later makes the same opener refuse.
    bool answer = true;
    widgets::Environment::setUrlOpener([&](const QUrl& url) {
        opened << url;
        return answer;
    });
    widgets::HttpLinkLabel label;
    label.setText(QStringLiteral("example.com"));
    label.resize(120, 20);
    // An unusual colour, so that the check after the release proves the label put back its own
    // colour and not some default.
    widgets::setTextColor(&label, QBrush(QColor(10, 20, 30)));
    host->show();
    label.setParent(host.get());
    label.show();
    // The press alone changes the look, to white on (51, 102, 153), which is 0.2, 0.4 and 0.6 of
    // 255. The release restores the text colour, and after the pair the list holds exactly one
    // address.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(10, 20, 30));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});

    // Capturing starts after the successful opening, so what is found below comes from the two
    // failing calls.
    testing_support::LogCapture log;
    answer = false;
    label.openSafari();
    EXPECT_TRUE(log.contains(QStringLiteral("Broken URL"), core::LogError));
    // A host name cannot hold a space, so QUrl has no valid address to offer. This failure has a
    // message of its own, apart from the one for an opener that refuses.
    label.setFullLinkString(QStringLiteral("http://exa mple.com"));
    label.openSafari();
    EXPECT_TRUE(log.contains(QStringLiteral("URL cannot be open"), core::LogError));
    // The label lives on the stack and is not for `host` to delete, so it is taken out of it
    // again.
    label.setParent(nullptr);
}

TEST_F(LabelsTest, SipStatusShowsTheDefaultAccount)
{
    struct Case {
        const char* name;
        QVariantMap values;
        const char* text;
        const char* icon;
    };
    // The code is added in brackets for 403 but not for 200 or when there is none. The icon goes
    // by the status and not by the code: "registering..." with code 200 still has the offline
    // icon.
    const Case cases[] = {
        {"refused",
         {{"account_sip_status", "not registered"}, {"account_sip_status_code", 403}},
         "not registered (403)",
         "decline_icon_offline"},
        {"ok code",
         {{"account_sip_status", "registering..."}, {"account_sip_status_code", 200}},
         "registering...",
         "decline_icon_offline"},
        {"registered",
         {{"account_sip_status", "registered"}, {"account_sip_status_code", 200}},
         "registered",
         "accept_icon_online"},
        {"before any answer", {{"account_sip_status", "registering..."}}, "registering...", "decline_icon_offline"},
    };
    auto account = std::make_shared<FakeAccount>();
    core::Askable::registerConstValue(account, core::kAccountsAccountsDef.text());
    for (const Case& c : cases) {
        // Set before the label is built, because no event is told in this test: the label has to
        // show the account's values from the start.
        account->values = c.values;
        widgets::SipStatusLabel label;
        EXPECT_EQ(label.text(), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(label.statusImageName(), QString::fromLatin1(c.icon)) << c.name;
        // The icon is whole inside the label, and the text does not run under it.
        EXPECT_TRUE(label.rect().contains(label.statusImage()->geometry())) << c.name;
        EXPECT_GE(label.statusImage()->width(), widgets::SipStatusLabel::IconSide) << c.name;
        EXPECT_LE(label.contentsRect().right(), label.statusImage()->x()) << c.name;
        EXPECT_EQ(label.accessibleName(), label.text()) << c.name;
    }
    // With no account under the key, a new label falls back to its "no account" text and the
    // offline icon instead of failing.
    core::Askable::unregisterKey(core::kAccountsAccountsDef);
    widgets::SipStatusLabel offline(host.get());
    EXPECT_EQ(offline.text(), QStringLiteral("no account"));
    EXPECT_EQ(offline.statusImageName(), QStringLiteral("decline_icon_offline"));
}

// The More menu's label changes on the accounts manager's events only: a stored value alone
// changes nothing, the event that follows it shows it with its icon.
TEST_F(LabelsTest, SipStatusFollowsEachAccountState)
{
    // Registered before the label is made, so that the label can follow the manager at once; the
    // assertion below stops the test if it does not.
    const auto states = testing_support::FakeAccountStates::registered();
    auto account = std::make_shared<FakeAccount>();
    account->values = {{"account_sip_status", "registering..."}};
    core::Askable::registerConstValue(account, core::kAccountsAccountsDef.text());
    widgets::SipStatusLabel label(host.get());
    ASSERT_TRUE(label.followsAccountStates());
    EXPECT_EQ(label.text(), QStringLiteral("registering..."));
    struct Case {
        QVariantMap values;
        core::RegistrationState state;
        const char* text;
        const char* icon;
    };
    const Case cases[] = {
        {{{"account_sip_status", "registered"}, {"account_sip_status_code", 200}},
         core::RegistrationState::Registered,
         "registered",
         "accept_icon_online"},
        {{{"account_sip_status", "not registered"}, {"account_sip_status_code", 403}},
         core::RegistrationState::NotRegistered,
         "not registered (403)",
         "decline_icon_offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // What the previous round left: "registering..." in the first round and "registered" in
        // the second. Each case must differ from it, or the check for no change would prove
        // nothing.
        const QString before = label.text();
        account->values = c.values;
        // Runs whatever is queued, so a label that picked up the stored value by itself would be
        // caught by the next check.
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_EQ(label.text(), before) << "no event, no change";
        // The event carries the same code as the account's map, so the account and the event agree
        // on what happened.
        ASSERT_TRUE(states->tellOnGuiThread({1, c.state, c.values.value("account_sip_status_code").toInt(), {}}));
        EXPECT_EQ(label.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(label.accessibleName(), QString::fromLatin1(c.text));
        EXPECT_EQ(label.statusImageName(), QString::fromLatin1(c.icon));
    }
    testing_support::FakeAccountStates::unregister();
}

// Made before the accounts manager exists (the More menu is built early in start-up), the label
// shows the state once the manager appears and tells it, with no timer asking meanwhile.
TEST_F(LabelsTest, SipStatusMadeBeforeTheManagerFollowsItOnceAnnounced)
{
    // Clears any manager registered so far, since the test depends on the label finding none when
    // it is built.
    testing_support::FakeAccountStates::unregister();
    auto account = std::make_shared<FakeAccount>();
    account->values = {{"account_sip_status", "registering..."}};
    core::Askable::registerConstValue(account, core::kAccountsAccountsDef.text());
    widgets::SipStatusLabel label(host.get());
    label.show();
    // The label is counted as waiting while there is no manager. Registering one moves it over:
    // the waiting count drops from 1 to 0 and the manager gains its single listener.
    EXPECT_EQ(core::accountStateFollowersWaiting(), 1u);
    const auto states = testing_support::FakeAccountStates::registered();
    EXPECT_EQ(core::accountStateFollowersWaiting(), 0u);
    ASSERT_EQ(states->listenerCount(), 1u);
    // The values have to be in place before the event, as the label shows the account's state when
    // it is told and does not look again afterwards.
    account->values = {{"account_sip_status", "registered"}, {"account_sip_status_code", 200}};
    ASSERT_TRUE(states->tellOnGuiThread({1, core::RegistrationState::Registered, 200, {}}));
    EXPECT_EQ(label.text(), QStringLiteral("registered"));
    EXPECT_EQ(label.statusImageName(), QStringLiteral("accept_icon_online"));
    for (const QTimer* timer : label.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    testing_support::FakeAccountStates::unregister();
}

TEST_F(LabelsTest, SipStatusTextIsReadableOnItsOwnBackground)
{
    widgets::SipStatusLabel label(host.get());
    // Without this a child widget does not paint its own background, and the text would stand on
    // whatever the parent shows. The contrast worked out from the palette would then say nothing
    // about the screen.
    EXPECT_TRUE(label.autoFillBackground());
    const QColor text = label.palette().color(label.foregroundRole());
    const QColor background = label.palette().color(label.backgroundRole());
    EXPECT_EQ(text, widgets::SipStatusLabel::textColour());
    EXPECT_EQ(background, widgets::SipStatusLabel::backgroundColour());
    // 4.5 to 1 is the least contrast WCAG accepts at level AA for text of normal size.
    EXPECT_GE(widgets::contrastRatio(text, background), 4.5);
    // What is drawn: a pixel of the background beside the text.
    const QImage drawn = label.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(1, 1), background);
}

// The ratio is the lighter luminance plus 0.05 over the darker plus 0.05, so the order of the
// arguments must not matter. White on black gives 1.05 / 0.05 = 21, and equal colours give 1. Grey
// 118 has a luminance of about 0.181, so white on it gives 1.05 / 0.231, about 4.54; the tolerance
// of 0.01 allows for that rounding.
TEST(Contrast, FollowsTheWcagFormula)
{
    struct Case {
        QColor first, second;
        double ratio;
    };
    const Case cases[] = {
        {Qt::white, Qt::black, 21.0},
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(118, 118, 118), Qt::white, 4.54},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(widgets::contrastRatio(c.first, c.second), c.ratio, 0.01) << c.first.name().toStdString();
}

TEST_F(LabelsTest, ElidedLabelCutsALongNameAtItsWidthAndKeepsItWholeForReaders)
{
    const QString ellipsis(QChar(0x2026));
    struct Case {
        QString text;
        int width;
        bool cut;
    };
    // The same long name stands at 120 and at 2000 pixels, which shows that the width decides
    // about cutting and not the length of the text.
    const Case cases[] = {
        {QStringLiteral("Bob"), 200, false},
        {QStringLiteral("Bartholomew Worthington-Smythe of Little Wittering"), 120, true},
        {QStringLiteral("Bartholomew Worthington-Smythe of Little Wittering"), 2000, false},
        // A name from outside is shown as written, also when it is cut.
        {QStringLiteral("<b>Bartholomew Worthington-Smythe</b> <img src=x>"), 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        widgets::ElidedLabel label(host.get());
        // The width comes first: the label is never shown here, so no resize event would arrive to
        // cut the text again after setFullText.
        label.resize(c.width, 20);
        label.setFullText(c.text);
        const QString shown = label.text();
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.fullText(), c.text);
        EXPECT_EQ(label.accessibleName(), c.text);
        EXPECT_EQ(label.isElided(), c.cut);
        // Measured in the label's own font, with the ellipsis included, so the shown text really
        // fits and is not clipped while painting.
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), c.width);
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
            // Taking off the ellipsis must leave the beginning of the name, so the cut is at the
            // end and not in the middle.
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << shown.toStdString();
            // The whole name moves to the tool tip when it is cut. It goes through plainToolTip
            // because Qt would otherwise read markup in it as rich text.
            EXPECT_EQ(label.toolTip(), widgets::plainToolTip(c.text));
        } else {
            EXPECT_EQ(shown, c.text);
            EXPECT_TRUE(label.toolTip().isEmpty());
        }
    }
}

TEST_F(LabelsTest, ElidedLabelCutsAgainAsItsWidthAndFontChange)
{
    const QString name = QStringLiteral("Bartholomew Worthington-Smythe");
    widgets::ElidedLabel label;
    label.resize(400, 20);
    label.setFullText(name);
    // Qt holds back the resize events of a hidden widget until it is shown. The label is therefore
    // shown first, so that each resize below takes effect at once.
    label.show();
    EXPECT_EQ(label.text(), name);
    label.resize(90, 20);
    const QString narrow = label.text();
    EXPECT_TRUE(label.isElided());
    // More room must bring letters back. That works only if the label cuts from the full name each
    // time and not from the text it had already shortened for 90 pixels.
    label.resize(150, 20);
    EXPECT_GT(label.text().size(), narrow.size());
    QFont bigger = label.font();
    // pixelSize() is -1 for a font whose size was given in points, so doubling it would make no
    // sense; 30 pixels is used then.
    bigger.setPixelSize(bigger.pixelSize() > 0 ? bigger.pixelSize() * 2 : 30);
    label.setFont(bigger);
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), 150);
    // The name fitted into 400 pixels before the font grew, so the width is doubled along with it.
    label.resize(400 * 2, 20);
    EXPECT_EQ(label.text(), name);
    EXPECT_FALSE(label.isElided());
}

TEST(Contrast, TheLinensTextColoursReadOnEveryToneOfIt)
{
    // The ground as a page shows it: the linen's pattern, every pixel of it.
    const QImage linen = widgets::ShellImages::named(QStringLiteral("linen_bg"));
    // A null image has no pixels, so the loops would check nothing and tones.begin() below would
    // point at no element.
    ASSERT_FALSE(linen.isNull());
    // A set keeps each tone once however often the pattern repeats it, so each text colour is
    // compared once with each tone.
    QSet<QRgb> tones;
    for (int y = 0; y < linen.height(); ++y)
        for (int x = 0; x < linen.width(); ++x)
            tones.insert(linen.pixel(x, y));
    for (const QColor& text :
         {widgets::GUICustomizer::linenTextColor(), widgets::GUICustomizer::linenSecondaryTextColor()}) {
        for (QRgb tone : tones)
            EXPECT_GE(widgets::contrastRatio(text, QColor::fromRgb(tone)), 4.5)
                << text.name().toStdString() << " on " << QColor::fromRgb(tone).name().toStdString();
        // White, which the list's rows once wrote on it, does not read.
        EXPECT_LT(widgets::contrastRatio(Qt::white, QColor::fromRgb(*tones.begin())), 2.0);
    }
}

TEST_F(LabelsTest, RoundedViewDrawsOncePerSizeAndColour)
{
    host->show();
    widgets::RoundedView view(host.get());
    view.show();
    view.setBackgroundColor(QColor(18, 110, 181));
    view.resize(40, 20);
    view.setCornerRadius(8);
    view.layoutSubviews();
    // QImage gives every newly made or changed picture another cache key, so an equal key proves
    // that nothing was drawn again.
    const qint64 first = view.tempImage().cacheKey();
    ASSERT_FALSE(view.tempImage().isNull());
    view.layoutSubviews();
    EXPECT_EQ(view.tempImage().cacheKey(), first);
    // Setting the radius it already has must not count as a change.
    view.setCornerRadius(8);
    view.layoutSubviews();
    EXPECT_EQ(view.tempImage().cacheKey(), first);
    // The view is visible, so the resize reaches it at once and it draws anew without a call of
    // layoutSubviews. The colour change below does the same.
    view.resize(50, 20);
    EXPECT_NE(view.tempImage().cacheKey(), first);
    const qint64 resized = view.tempImage().cacheKey();
    view.setBackgroundColor(Qt::red);
    EXPECT_NE(view.tempImage().cacheKey(), resized);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::red));

    // Corners 10: square on the left, rounded on the right.
    const QImage image = view.tempImage();
    ASSERT_EQ(image.size(), QSize(50, 20));
    // The corner pixels of a 50 by 20 picture are at x 0 and 49 and y 0 and 19. With a rounded
    // corner the outermost pixel lies outside the arc and stays fully transparent; a square one is
    // filled.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 19)), 255);
    EXPECT_EQ(qAlpha(image.pixel(49, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(49, 19)), 0);

    // No colour was ever set, so there is nothing to draw and the picture stays null even though
    // the view has a size.
    widgets::RoundedView colourless;
    colourless.resize(20, 20);
    EXPECT_TRUE(colourless.tempImage().isNull());
}

TEST_F(LabelsTest, RoundedButtonDraggedOutStillReportsThePress)
{
    // Declared before the button, so it is destroyed after it and the button's pointer to it stays
    // good for as long as the button lives.
    struct Delegate : widgets::RoundedViewButtonDelegate {
        int presses = 0;
        void roundedViewButtonWasPressed(widgets::RoundedViewButton*) override { ++presses; }
    } delegate;
    widgets::RoundedViewButton button(QRect(0, 0, 80, 30), host.get());
    button.setBackgroundColor(Qt::blue);
    button.setSelectedBackgroundColor(Qt::green);
    button.setDelegate(&delegate);
    host->show();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.backgroundColor(), QColor(Qt::green));
    // The button is 80 by 30. At (200, 10) the pointer is beside it but still level with it, and
    // the selected colour stays. At (10, 60) it is below, and the normal colour returns.
    QTest::mouseMove(&button, QPoint(200, 10));
    EXPECT_EQ(button.backgroundColor(), QColor(Qt::green)) << "sideways does not count";
    QTest::mouseMove(&button, QPoint(10, 60));
    EXPECT_EQ(button.backgroundColor(), QColor(Qt::blue));
    // Only the colour reacts to leaving the button: the release outside still reports the press,
    // and exactly once.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 60));
    EXPECT_EQ(delegate.presses, 1);
}

TEST_F(LabelsTest, GradientViewAndUnderline)
{
    widgets::GradientView gradient;
    EXPECT_EQ(gradient.gradientDirection(), 1);
    EXPECT_EQ(gradient.startColor().alpha(), 0);
    gradient.setSwapColors(true);
    EXPECT_EQ(gradient.startColor(), QColor::fromRgbF(0, 0, 0, 0.5));
    gradient.resize(40, 10);
    QImage picture(40, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the palette's background. What lands on
    // the transparent picture is then the gradient alone, and its alpha can be read directly.
    gradient.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NEAR(qAlpha(picture.pixel(30, 5)), 0, 2);

    widgets::UnderLineWithEnds line(QRect(0, 0, 200, 30));
    // Shown before it is resized, so that the resize event comes at once and moves the right
    // border.
    line.show();
    // The line lies 5 pixels above the bottom, at 30 - 5 = 25. The ends are 2 high and start at
    // 23, so they stop right on top of it. The right one is in the last column, width - 1, which
    // is 99 after the resize to 100.
    EXPECT_EQ(line.line()->geometry(), QRect(0, 25, 200, 1));
    EXPECT_EQ(line.leftBorder()->geometry(), QRect(0, 23, 1, 2));
    line.resize(100, 30);
    EXPECT_EQ(line.rightBorder()->geometry(), QRect(99, 23, 1, 2));
}

TEST_F(LabelsTest, StackedAlertRowsAndParameters)
{
    // The message is empty, which gives an offset of 50; the alert with a message at the end of
    // this test has 60. Row positions are counted without the offset, so it is added to the
    // expected geometry.
    widgets::UIQNDAlertView alert(QStringLiteral("Transfer"), QString(""), nullptr, QStringLiteral("Cancel"),
                                  {QStringLiteral("OK")});
    EXPECT_EQ(alert.offset(), 50);
    alert.addLabel(QStringLiteral("Number"), 11);
    QLineEdit* field
        = alert.addTextField(QStringLiteral("To"), QStringLiteral("number"), Qt::ImhDialableCharactersOnly, 12);
    EXPECT_EQ(field->geometry(), QRect(12, 60 + 50, 260, 25));
    int pressed = 0;
    QPushButton* button = alert.addButton(
        QStringLiteral("Now"), [&] { ++pressed; }, "default_gradient_grey", 13);
    EXPECT_EQ(button->geometry(), QRect(12, 90 + 50, 260, 50));
    // Each row takes its height and 5 pixels: the field at 60 is 25 high, so the button starts at
    // 90, and the button is 50 high, so the next row would start at 145.
    EXPECT_EQ(alert.position(), 145);
    // A press without a release is enough: the action hangs on the press and not on a finished
    // click.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);

    // With no parameter stored under the tag, the value goes into the control that carries it.
    // Once addParameter has stored one under 12, the same call changes that parameter to 43 and
    // leaves the field alone.
    alert.setParameter(QStringLiteral("+123"), 12);
    EXPECT_EQ(field->text(), QStringLiteral("+123"));
    EXPECT_FALSE(alert.getParameterWithTag(12).isValid());
    alert.addParameter(42, 12);
    alert.setParameter(43, 12);
    EXPECT_EQ(alert.getParameterWithTag(12).toInt(), 43);
    EXPECT_EQ(field->text(), QStringLiteral("+123"));
    alert.setParameter(QStringLiteral("Later"), 13);
    EXPECT_EQ(button->text(), QStringLiteral("Later"));
    EXPECT_EQ(widgets::UIQNDAlertView(QStringLiteral("t"), QStringLiteral("m"), nullptr, QString(), {}).offset(), 60);
}

// Alerts carry texts of servers and peers (an error, a caller's name): markup in them is shown
// as written, in every label that holds it.
TEST_F(LabelsTest, TextsFromOutsideAreShownAsWrittenNotAsMarkup)
{
    widgets::CommitAlert* busy = widgets::CommitAlert::instance();
    for (const QString& text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(text.toStdString());
        // Made without a parent, so the test owns it and frees it in each round.
        std::unique_ptr<QLabel> plain(widgets::plainLabel(text));
        widgets::UIQNDAlertView alert(text, text, nullptr, QStringLiteral("Cancel"), {});
        alert.addLabel(text, 11);
        busy->showCommitAlertView(text);
        QList<QLabel*> labels{plain.get()};
        // Labels are found by their text, so the alert's other labels do not count. The fixed
        // number below fails when one of the expected labels is missing.
        for (QWidget* root : {static_cast<QWidget*>(&alert), busy->commitAlertView()})
            for (QLabel* label : root->findChildren<QLabel*>())
                if (label->text() == text)
                    labels << label;
        // The plain label, the alert's title, message and row, the busy alert's title.
        EXPECT_EQ(labels.size(), 5);
        // A QLabel starts with AutoText, which guesses from the content whether it is markup, so
        // each label has to be set to plain text.
        for (const QLabel* label : labels)
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Needed before the next round: showing the busy alert while it is up keeps the view it
        // has, which would still hold this round's text.
        busy->dismissCommitAlert();
    }
}

namespace {
// What a tool tip shows, read as Qt reads it: rich text when it looks like markup.
QString shownTip(const QString& tip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}
} // namespace

TEST_F(LabelsTest, ToolTipsOfTextsFromOutsideShowThemAsWritten)
{
    // The double spaces are there because HTML folds runs of spaces into one, so a tip turned into
    // HTML has to keep them as well as the brackets.
    for (const QString& text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>"),
          QStringLiteral("Anna  &  <Bob>"), QStringLiteral("plain")}) {
        SCOPED_TRACE(text.toStdString());
        // Compares what a user would read and not the string itself, which leaves plainToolTip
        // free in how it protects the text.
        EXPECT_EQ(shownTip(widgets::plainToolTip(text)), text);
        QToolButton button;
        widgets::nameControl(&button, text);
        EXPECT_EQ(shownTip(button.toolTip()), text);
    }
    EXPECT_EQ(widgets::plainToolTip(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST_F(LabelsTest, BusyAlertShowsOnce)
{
    widgets::CommitAlert* busy = widgets::CommitAlert::instance();
    EXPECT_EQ(busy, widgets::CommitAlert::instance());
    // Holds only because the tests before it dismissed the shared alert.
    EXPECT_TRUE(busy->isHidden());
    // Dismissing an alert that is not up must change nothing.
    busy->dismissCommitAlert();
    EXPECT_TRUE(busy->isHidden());
    busy->showCommitAlertView(QStringLiteral("Saving"));
    QWidget* shown = busy->commitAlertView();
    ASSERT_NE(shown, nullptr);
    // A second show keeps the same view instead of stacking another. Shows are not counted either:
    // the single dismissal below ends both.
    busy->showCommitAlertView(QStringLiteral("Again"));
    EXPECT_EQ(busy->commitAlertView(), shown);
    EXPECT_FALSE(busy->isHidden());
    busy->dismissCommitAlert();
    EXPECT_TRUE(busy->isHidden());
    EXPECT_EQ(busy->commitAlertView(), nullptr);
}

} // namespace

#include "LabelsTest.moc"
