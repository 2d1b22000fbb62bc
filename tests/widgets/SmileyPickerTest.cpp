// The smiley picker of a bar without a composer around it: opened and closed by the bar's Smileys
// button and by Esc, picks and the backspace key typed into the bar's text, the codes kept.
#include "ShellTestSupport.h"

#include "widgets/MessageBar.h"
#include "widgets/PictureTextView.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/SmileyPicker.h"

#include <QPushButton>
#include <QShortcut>
#include <QTest>

namespace {

using widgets::SmileyPicker;

// pick() and erase() emit the picker's own signals, so a test can act as the user without laid-out
// keys. The two overrides know a single code, {smile}.
class FakePicker : public SmileyPicker {
public:
    QMap<QString, QImage> pictures() const override
    {
        QImage blue(20, 20, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        return {{"{smile}", blue}};
    }
    QString spoken(const QString& text) const override
    {
        return QString(text).replace(QStringLiteral("{smile}"), QStringLiteral("smile"));
    }
    void pick(const QString& code) { emit picked(code); }
    void erase() { emit erased(); }
};

// Qt's text documents hold an embedded picture as this one character, U+FFFC, so a picked smiley
// is one character in toPlainText() while text() gives its code back.
const QString kPicture(QChar::ObjectReplacementCharacter);

// This host hides the member of the same name in ShellTest; the presenter made by the base SetUp()
// stays on the base's own host.
class SmileyPickerTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(320, 480);
        bar = new widgets::MessageBar(QRect(0, 424, 320, 45), host.get());
    }
    void TearDown() override
    {
        // The bar and the picker are children of this host and go with it, so bar dangles from
        // here on.
        host.reset();
        // The registry outlasts a test, so an entry left here would reach the test that expects no
        // picker.
        widgets::ScreenRegistry::unregisterScreen(QLatin1String(SmileyPicker::kScreenName));
        ShellTest::TearDown();
    }
    // Registers before offering, because a bar offered smileys with nothing registered gets no
    // picker. The result is null after a failed expectation, so callers assert on it.
    FakePicker* offer()
    {
        widgets::ScreenRegistry::registerScreen(QLatin1String(SmileyPicker::kScreenName),
                                                [] { return new FakePicker; });
        widgets::offerSmileys(bar, host.get());
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        auto* picker = host->findChild<FakePicker*>();
        EXPECT_NE(picker, nullptr);
        if (picker)
            picker->resize(320, 216);
        return picker;
    }
    std::unique_ptr<QWidget> host;
    widgets::MessageBar* bar = nullptr;
};

TEST_F(SmileyPickerTest, TheButtonOpensThePickerUnderTheBarAndClosesIt)
{
    FakePicker* picker = offer();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isVisible());
    bar->emoButton()->click();
    ASSERT_TRUE(picker->isVisible());
    // 216 is the height set in offer(), so the picker fills the host from y 264 down.
    // QRect::bottom() is the last row inside the bar, hence the + 1 below.
    EXPECT_EQ(picker->geometry(), QRect(0, 480 - 216, 320, 216));
    EXPECT_EQ(bar->geometry().bottom() + 1, picker->y());
    EXPECT_TRUE(bar->textView()->hasFocus());
    bar->emoButton()->click();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(bar->y(), 424);
}

TEST_F(SmileyPickerTest, PicksShowAsPicturesKeepTheirCodesAndTheBackspaceKeyTakesOne)
{
    FakePicker* picker = offer();
    ASSERT_NE(picker, nullptr);
    bar->emoButton()->click();
    bar->textView()->insertText(QStringLiteral("Hi "));
    picker->pick(QStringLiteral("{smile}"));
    EXPECT_EQ(bar->textView()->toPlainText(), "Hi " + kPicture);
    EXPECT_EQ(bar->textView()->text(), "Hi {smile}");
    EXPECT_EQ(bar->textView()->accessibleDescription(), "Hi smile");
    // One erase takes the whole picture, all seven characters of its code, and leaves the typed
    // text. With no smiley left the description is empty again.
    picker->erase();
    EXPECT_EQ(bar->textView()->text(), "Hi ");
    EXPECT_EQ(bar->textView()->accessibleDescription(), "");
}

TEST_F(SmileyPickerTest, EscClosesThePickerBeforeAnyShortcutAndGivesTheTextTheFocus)
{
    FakePicker* picker = offer();
    ASSERT_NE(picker, nullptr);
    // The screen's own Esc, which closes more than the picker.
    int screenEscapes = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), host.get());
    // Covers focus in the bar and in the picker alike, so in both rounds below this shortcut would
    // count Esc if the picker did not take it first.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++screenEscapes; });
    auto* key = new QPushButton(QStringLiteral("smile"), picker);
    for (QWidget* focus : {static_cast<QWidget*>(bar->textView()), static_cast<QWidget*>(key)}) {
        SCOPED_TRACE(focus->metaObject()->className());
        bar->emoButton()->click();
        ASSERT_TRUE(picker->isVisible());
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(picker->isVisible());
        EXPECT_TRUE(bar->textView()->hasFocus());
        EXPECT_EQ(screenEscapes, 0);
    }
    // Closed, the picker leaves Esc to the screen.
    QTest::keyClick(bar->textView(), Qt::Key_Escape);
    EXPECT_EQ(screenEscapes, 1);
}

TEST_F(SmileyPickerTest, WithoutARegisteredPickerTheBarStaysAsItWas)
{
    widgets::offerSmileys(bar, host.get());
    bar->emoButton()->click();
    EXPECT_EQ(host->findChild<SmileyPicker*>(), nullptr);
    EXPECT_EQ(bar->y(), 424);
}

} // namespace
