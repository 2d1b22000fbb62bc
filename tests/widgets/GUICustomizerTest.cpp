/*
 * Checks what GUICustomizer and its palette do to real widgets. Most tests make a customizer, hand
 * it bare widgets and read the result back as geometry, brushes, fonts, images or child views. The
 * palette style goes in through setGuiColors, while the top bar's page comes through the
 * core::Askable registry, under a key rather than as an argument. The registry and
 * widgets::Environment are reached through static calls and shared between tests, so a value has
 * to be set before the call that depends on it, and a registered key has to be taken out again.
 */
#include "ShellTestSupport.h"

#include "widgets/ControlsHelper.h"
#include "widgets/FixedSegmentedControl.h"
#include "widgets/GUIColorController.h"
#include "widgets/GUICustomizer.h"
#include "widgets/GradientLayer.h"
#include "widgets/ImageView.h"
#include "widgets/Keys.h"
#include "widgets/RoundedView.h"
#include "widgets/ShellImages.h"
#include "widgets/SquareStripe.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using widgets::GUIColorController;
using widgets::GUICustomizer;

namespace {

class GUICustomizerTest : public shell_testing::ShellTest {
protected:
    // The registry outlives a test, so a top bar left there would choose the bar image in later
    // tests too. Only one test registers it, hence the check before removing it.
    void TearDown() override
    {
        if (core::Askable::keyRegistered(widgets::kDorvoViewsTopBar))
            core::Askable::unregisterKey(widgets::kDorvoViewsTopBar);
        ShellTest::TearDown();
    }
};

// Shares nothing with a real top bar but QObject, so the customizer can learn the page only
// through the property named currentPage. Q_OBJECT in a .cpp file is also why the .moc file is
// included at the end.
class FakeTopBar : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentPage MEMBER currentPage)
public:
    int currentPage = 0;
};

TEST_F(GUICustomizerTest, PaletteStyles)
{
    // Style numbers outside the known range, 5 and -1 here, fall back to style 0 and also report 0
    // afterwards.
    for (int style : {5, -1, 0})
        EXPECT_EQ(GUIColorController::withDorvoStyle(style).style(), 0) << style;
    const GUIColorController classic = GUIColorController::withDorvoStyle(0);
    EXPECT_EQ(classic.dorvoAppBgColor.color(), QColor(Qt::white));
    EXPECT_EQ(classic.topBarColor.style(), Qt::TexturePattern);
    EXPECT_TRUE(classic.dorvoBgColors.isEmpty());

    const GUIColorController custom = GUIColorController::withDorvoStyle(1);
    EXPECT_EQ(custom.style(), 1);
    // Style 1 leaves its brushes at Qt::NoBrush, which means "set nothing";
    // CustomPaletteSetsNoBackground shows the effect on a screen.
    EXPECT_EQ(custom.dorvoAppBgColor.style(), Qt::NoBrush);
    EXPECT_EQ(custom.topBarColor.style(), Qt::NoBrush);

    const GUIColorController gradient = GUIColorController::withDorvoStyle(2);
    // Colours and locations pair up by index, so both lists need the same length. Red at 0.0
    // blends to yellow at 0.8, and the last fifth stays plain yellow because 0.8 and 1.0 carry the
    // same colour.
    EXPECT_EQ(
        gradient.dorvoBgColors,
        (QList<QColor>{QColor(255, 0, 0), GUIColorController::systemYellow(), GUIColorController::systemYellow()}));
    EXPECT_EQ(gradient.dorvoBgColorsLocations, (QList<float>{0.0f, 0.8f, 1.0f}));
    EXPECT_EQ(gradient.underlayedLabelsColor.color(), QColor(255, 0, 0));
}

TEST_F(GUICustomizerTest, TabletTopBarPatternIs88High)
{
    // The tablet flag has to be set first, because the pattern is already part of the palette that
    // withDorvoStyle returns.
    widgets::Environment::setTablet(true);
    EXPECT_EQ(GUIColorController::withDorvoStyle(0).topBarColor.textureImage().height(), 88);
}

TEST_F(GUICustomizerTest, GuidesExistAfterTheFirstToolbar)
{
    GUICustomizer customizer;
    QPushButton left, right, other;
    widgets::setTag(&left, 233762817);
    widgets::setTag(&right, 233762818);
    widgets::setTag(&other, 233762819);
    // A new customizer has no guides: customizeViewToToolbar creates them, so a lookup before the
    // first toolbar must cope with an empty result.
    EXPECT_FALSE(customizer.findGuideFor(&left));
    QWidget screen;
    screen.resize(320, 480);
    QWidget toolbar(&screen);
    customizer.customizeViewToToolbar(&toolbar);
    ASSERT_TRUE(customizer.findGuideFor(&left));
    EXPECT_EQ(customizer.findGuideFor(&left)->align, 17);
    EXPECT_EQ(customizer.findGuideFor(&right)->align, 18);
    EXPECT_EQ(customizer.findGuideFor(&right)->paddingX, 5.0);
    EXPECT_EQ(customizer.findGuideFor(&left)->hardHeight, widgets::ShellImages::named("bottom_bar.png").height());
    // Only the first two tags have a guide. The third is still a known toolbar button, as
    // ToolbarButtonFramesByTag shows, so a caller can't assume that every toolbar tag has one.
    EXPECT_FALSE(customizer.findGuideFor(&other));

    QWidget bar;
    bar.resize(320, 44);
    QPushButton edit(QStringLiteral("Edit"), &bar);
    widgets::setTag(&edit, 233762818);
    widgets::ControlsHelper::resizeButtonToFit(&edit, customizer);
    // QRect::right() is x + width - 1, so 319 means flush with the edge of the 320 wide bar; the
    // guide's paddingX of 5 leaves no gap there. The height is that of the image, not the bar's
    // 44.
    EXPECT_EQ(edit.geometry().right(), 319);
    EXPECT_EQ(edit.height(), widgets::ShellImages::named("bottom_bar.png").height());
}

TEST_F(GUICustomizerTest, BottomBarFollowsTheTopBarPage)
{
    struct Case {
        int page;
        const char* image;
    };
    auto topBar = std::make_shared<FakeTopBar>();
    GUICustomizer customizer;
    QWidget screen;
    screen.resize(320, 480);
    QWidget toolbar(&screen);
    toolbar.setGeometry(0, 0, 320, 10);
    customizer.customizeViewToToolbar(&toolbar);
    // With no top bar registered the pink image is the default.
    EXPECT_EQ(toolbar.property("shellBarImage").toString(), QStringLiteral("bottom_bar_pink.png"));
    core::Askable::registerConstValue(topBar, widgets::kDorvoViewsTopBar.text());
    // Only pages 3 and 2 have an image of their own. Page 1 comes right after them to prove that
    // the bar returns to pink instead of keeping the last image, and 4 and 9 stand for pages
    // without an entry.
    for (const Case& c :
         {Case{3, "bottom_bar_yellow.png"}, Case{2, "bottom_bar_orange.png"}, Case{1, "bottom_bar_pink.png"},
          Case{4, "bottom_bar_pink.png"}, Case{9, "bottom_bar_pink.png"}}) {
        // The object is changed after it was registered, so the page must be read again on each
        // customize call and not remembered from the first.
        topBar->currentPage = c.page;
        customizer.customizeViewToToolbar(&toolbar);
        EXPECT_EQ(toolbar.property("shellBarImage").toString(), QString::fromLatin1(c.image)) << c.page;
    }
    const int barHeight = widgets::ShellImages::named("bottom_bar_pink.png").height();
    // The starting frame of 320 x 10 at the top is replaced: the bar takes its image's height and
    // sits on the bottom edge of its parent.
    EXPECT_EQ(toolbar.geometry(), QRect(0, 480 - barHeight, 320, barHeight));
}

TEST_F(GUICustomizerTest, CustomizingTwiceStacksNothing)
{
    for (int style : {0, 2}) {
        GUICustomizer customizer;
        customizer.setGuiColors(std::make_shared<GUIColorController>(GUIColorController::withDorvoStyle(style)));
        QWidget screen;
        screen.resize(320, 480);
        QWidget toolbar(&screen);
        // A hidden widget gets no resize event until it is shown, so without this the resize below
        // would not reach the background in time.
        screen.show();
        customizer.customizeAppBackground(&screen);
        customizer.customizeAppBackground(&screen);
        customizer.customizeViewToToolbar(&toolbar);
        customizer.customizeViewToToolbar(&toolbar);
        const int children = int(widgets::directSubviews(&screen).size());
        // The two children are the toolbar and one background view. A second background stacked by
        // the repeated call would make three.
        EXPECT_EQ(children, 2) << style;
        EXPECT_LE(widgets::directSubviews(&toolbar).size(), 1) << style;
        // Style 0 has a background child as well, yet the answer is true for style 2 alone, so
        // this can't be used to ask whether any background was set.
        EXPECT_EQ(customizer.backgroundViewExistsInView(&screen), style == 2) << style;
        if (style == 2) {
            auto* layer = toolbar.findChild<widgets::GradientLayer*>();
            ASSERT_NE(layer, nullptr);
            // The toolbar reverses the palette's colours but keeps the locations as they are:
            // yellow holds from 0.0 to 0.8, then turns to red at 1.0. The screen's gradient runs
            // the other way.
            EXPECT_EQ(layer->colors(),
                      (QList<QColor>{GUIColorController::systemYellow(), GUIColorController::systemYellow(),
                                     QColor(255, 0, 0)}));
            EXPECT_EQ(layer->locations(), (QList<float>{0.0f, 0.8f, 1.0f}));
        }
        screen.resize(320, 400);
        for (QWidget* child : widgets::directSubviews(&screen)) {
            // The background must follow its screen from 480 down to 400; the toolbar has its own
            // height and is left out.
            if (child != &toolbar) {
                EXPECT_EQ(child->size(), QSize(320, 400)) << style;
            }
        }
    }
}

TEST_F(GUICustomizerTest, CustomPaletteSetsNoBackground)
{
    GUICustomizer customizer;
    customizer.setGuiColors(std::make_shared<GUIColorController>(GUIColorController::withDorvoStyle(1)));
    QWidget screen;
    customizer.customizeAppBackground(&screen);
    EXPECT_TRUE(widgets::directSubviews(&screen).isEmpty());
    EXPECT_EQ(widgets::background(&screen).style(), Qt::NoBrush);
}

TEST_F(GUICustomizerTest, ToolbarButtonFramesByTag)
{
    struct Case {
        qint64 tag;
        QRect frame;
    };
    GUICustomizer customizer;
    // The button has no parent, so the frames can't come from a parent's width. The second starts
    // at 256 and ends at 320, and the third ends at 256, right beside it. An unknown tag such as 5
    // leaves the frame alone.
    for (const Case& c : {Case{233762817, QRect(0, 0, 64, 40)}, Case{233762818, QRect(256, 0, 64, 40)},
                          Case{233762819, QRect(192, 0, 64, 40)}, Case{5, QRect(1, 2, 3, 4)}}) {
        QPushButton button;
        button.setGeometry(1, 2, 3, 4);
        widgets::setTag(&button, c.tag);
        customizer.customizeButtonToToolbarButton(&button);
        EXPECT_EQ(button.geometry(), c.frame) << c.tag;
    }
}

TEST_F(GUICustomizerTest, SegmentsForToolbar)
{
    GUICustomizer customizer;
    QWidget bar;
    bar.resize(320, 44);
    widgets::FixedSegmentedControl control({"A", "B", "C"}, &bar);
    customizer.customizeSegmentForToolbar(&control);
    // 64 is kept free at either side of the 320 wide bar, which leaves 192, or 64 for each of
    // three segments. The 30 high control is centred in 44: (44 - 30) / 2 = 7.
    EXPECT_EQ(control.geometry(), QRect(64, 7, 192, 30));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(control.widthForSegmentAtIndex(i), 64);
}

TEST_F(GUICustomizerTest, LabelFontsFollowTheFirstLanguage)
{
    struct Case {
        QStringList languages;
        const char* regular;
        const char* bold;
    };
    GUICustomizer customizer;
    // Arial needs the first language to be exactly "ru". A regional "ru-RU" in front, "ru" in
    // second place and an empty list all get the other family.
    for (const Case& c :
         {Case{{"ru"}, "Arial", "Arial-BoldMT"}, Case{{"ru-RU", "ru"}, "Heiti SC", "STHeitiSC-Medium"},
          Case{{"en", "ru"}, "Heiti SC", "STHeitiSC-Medium"}, Case{{}, "Heiti SC", "STHeitiSC-Medium"}}) {
        widgets::Environment::setPreferredLanguages(c.languages);
        QLabel label, bold, header;
        customizer.customizeLabel(&label);
        customizer.customizeLabelBold(&bold);
        customizer.customizeGroupChatPopupHeader(&header);
        // QFont::family() returns the name that was asked for, not the font found for it, so the
        // test doesn't need these fonts installed.
        EXPECT_EQ(label.font().family(), QString::fromLatin1(c.regular));
        EXPECT_EQ(label.font().pixelSize(), 16);
        EXPECT_EQ(bold.font().family(), QString::fromLatin1(c.bold));
        EXPECT_EQ(header.font().family(), QString::fromLatin1(c.bold));
        EXPECT_EQ(widgets::textColor(&label).color(), QColor(102, 102, 102));
        EXPECT_EQ(widgets::textColor(&header).color(), QColor(Qt::white));
    }
}

TEST_F(GUICustomizerTest, RoundedButtonsAndSearchBar)
{
    GUICustomizer customizer;
    widgets::RoundedView rounded(QRect(0, 0, 100, 40));
    customizer.customizeRoundedButtonType1(&rounded);
    EXPECT_EQ(rounded.cornerRadius(), 20);
    EXPECT_EQ(rounded.backgroundColor(), QColor(18, 110, 181));
    // Applied over type 1 on the same view, so the new colour has to replace the old one.
    customizer.customizeRoundedButtonType2(&rounded);
    EXPECT_EQ(rounded.backgroundColor(), QColor(230, 230, 255));

    // The styling starts at version 7 and includes it; for 6 the bar is left untouched. It reaches
    // two levels down, with a background on the bar's child and an effect on the grandchild.
    for (int version : {6, 7}) {
        widgets::Environment::setSystemMajorVersion(version);
        QWidget bar;
        QWidget first(&bar);
        QWidget inner(&first);
        customizer.customizeSearchBar(&bar);
        EXPECT_EQ(inner.graphicsEffect() != nullptr, version >= 7);
        EXPECT_EQ(widgets::background(&first).style() != Qt::NoBrush, version >= 7);
    }
}

TEST_F(GUICustomizerTest, SettingsCellsByItemType)
{
    struct Case {
        int type;
        QString reuse;
        QColor title;
        QColor value;
    };
    GUICustomizer customizer;
    const Case cases[] = {
        {0, "CountrySettingsCell", Qt::white, Qt::white},
        {1, "Other", Qt::darkGray, Qt::white},
        {2, "Other", Qt::white, Qt::black},
        {3, "Other", Qt::black, Qt::black},
        {4, "Other", Qt::white, Qt::black},
        {5, "Other", Qt::black, GUIColorController::systemBrown()},
        {7, "Other", Qt::darkGray, Qt::black},
        {12, "Other", Qt::black, Qt::black},
    };
    for (const Case& c : cases) {
        QWidget cell, rounded;
        QLabel title;
        QLineEdit value;
        // Both views start out black, so black in the table stands for a colour left alone as well
        // as for one set to black. The casts are needed because a braced list must have one
        // element type.
        for (QWidget* view : {static_cast<QWidget*>(&title), static_cast<QWidget*>(&value)})
            widgets::setTextColor(view, QBrush(Qt::black));
        widgets::SettingsCellParts parts;
        parts.itemType = c.type;
        parts.reuseIdentifier = c.reuse;
        parts.cell = &cell;
        parts.roundedView = &rounded;
        parts.titleLabel = &title;
        parts.valueTextField = &value;
        customizer.customizeSettingsCell(parts);
        EXPECT_EQ(widgets::textColor(&title).color(), c.title) << c.type;
        EXPECT_EQ(widgets::textColor(&value).color(), c.value) << c.type;
        // Type 2 is the only one in the table with the larger title.
        EXPECT_EQ(title.font().pixelSize(), c.type == 2 ? 19 : 15) << c.type;
    }
}

TEST_F(GUICustomizerTest, CellsAndHeaders)
{
    GUICustomizer customizer;
    QWidget cell;
    auto* name = new QLabel(&cell);
    // The customizer is given just the cell and finds the labels by object name, so renaming them
    // would leave them unstyled.
    name->setObjectName(QStringLiteral("nameLabel"));
    auto* date = new QLabel(&cell);
    date->setObjectName(QStringLiteral("dateLabel"));
    customizer.customizeGroupChatCell(&cell);
    EXPECT_EQ(widgets::textColor(name).color(), QColor(18, 110, 181));
    EXPECT_EQ(widgets::textColor(date).color(), QColor(18, 110, 181));
    // Restyles the same cell, so the plain blue of the name has to give way to a textured brush.
    customizer.customizeContactsCell(&cell);
    EXPECT_EQ(name->font().family(), QStringLiteral("futura_MD"));
    EXPECT_EQ(widgets::textColor(name).style(), Qt::TexturePattern);

    QLabel header;
    customizer.customizeContactsHeader(&header);
    EXPECT_EQ(widgets::background(&header).color(), QColor(230, 230, 255));
    EXPECT_EQ(widgets::textColor(&header).color(), GUIColorController::systemGrey());

    widgets::SquareStripe stripe(QRect(0, 0, 320, 40));
    customizer.customizeSettingsHeader(&stripe);
    EXPECT_EQ(stripe.seamImage(), widgets::ShellImages::named("title_seam"));

    // The image name is read from a setting; other keys get an invalid QVariant, as an unset value
    // would. The reader must be in place before the customizer asks.
    widgets::Environment::setSettingReader([](const QString& key) {
        return key == QLatin1String("overDialpadImage") ? QVariant(QStringLiteral("compose_tag")) : QVariant();
    });
    widgets::ImageView keypad;
    customizer.customizeImageViewAboveKeypad(&keypad);
    EXPECT_EQ(keypad.image(), widgets::ShellImages::named("compose_tag"));
}

TEST_F(GUICustomizerTest, RegistryAnswersTheAppearanceObject)
{
    EXPECT_EQ(GUICustomizer::fromRegistry(), nullptr);
    auto customizer = std::make_shared<GUICustomizer>();
    core::Askable::registerConstValue(customizer, widgets::kGuiCustomizerObj.text());
    EXPECT_EQ(GUICustomizer::fromRegistry(), customizer);
    // TearDown removes just the top bar's key, so this test has to take back its own, or the null
    // check at its start would depend on the order of tests.
    core::Askable::unregisterKey(widgets::kGuiCustomizerObj);
}

} // namespace

#include "GUICustomizerTest.moc"
