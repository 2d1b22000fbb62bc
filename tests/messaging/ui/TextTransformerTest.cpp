// Message texts as labels and emoticon pictures, with the emoticon tables of a bundle file.
#include "messaging/ui/TextTransformer.h"
#include "core/Transform.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/Keys.h"
#include "platform/PropertyList.h"
#include "widgets/HttpLinkLabel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace messaging;

// Gives each test a temporary bundle folder with one picture and an emoticon list, loaded into the
// static tables of EmoKeyboard. Those tables and the registered transformer belong to the process
// and not to the fixture, so SetUp and TearDown must stay paired.
class TextTransformerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage smile(8, 8, QImage::Format_ARGB32);
        smile.fill(Qt::yellow);
        ASSERT_TRUE(smile.save(dir.filePath("emo_blue_smile.png")));
        // The list holds deliberate mismatches: {wink} has a symbol but no picture in the folder,
        // "bad" has no braces and is not sorted, and {gone} is sorted but has no symbol. The tests
        // below depend on them.
        const QVariantMap emo{
            {"Emoji",
             QVariantMap{{"Symbols", QVariantMap{{"a", QString::fromUtf8("\xF0\x9F\x98\x80")}}},
                         {"Sorted", QVariantList{"a"}}}},
            {"Emoticons",
             QVariantMap{{"Symbols", QVariantMap{{"{smile}", "smile"}, {"{wink}", "wink"}, {"bad", "x"}}},
                         {"Sorted", QVariantList{"{wink}", "{smile}", "{gone}"}}}}};
        ASSERT_TRUE(platform::PropertyList::write(dir.filePath("emo.plist"), emo));
        EmoKeyboard::loadTables(dir.filePath("emo.plist"));
        TextTransformer::registerAsTransformer();
    }
    void TearDown() override
    {
        TextTransformer::unregisterAsTransformer();
        EmoKeyboard::destroy_emojiIcons();
    }

    QTemporaryDir dir;
};

TEST_F(TextTransformerTest, TheTablesKeepTheFilesOrderAndOnlyCodesInBraces)
{
    // The order comes from Sorted, where {gone} drops out for want of a symbol; the dictionary
    // lists its codes by key, so {smile} comes before {wink}.
    EXPECT_EQ(EmoKeyboard::emotsArray(), QStringList({"{wink}", "{smile}"}));
    EXPECT_EQ(EmoKeyboard::emotsDict().keys(), QStringList({"{smile}", "{wink}"}));
    EXPECT_FALSE(EmoKeyboard::emotsDict().value("{smile}").isNull());
    EXPECT_EQ(EmoKeyboard::emojiArray(), QStringList({"a"}));
    // A failed load must empty the tables and not leave the earlier ones standing.
    EmoKeyboard::loadTables(dir.filePath("missing.plist"));
    EXPECT_TRUE(EmoKeyboard::emotsArray().isEmpty());
    // Without tables a code is plain text.
    const QList<QWidget*> views = TextTransformer::convertToRich(QString("hi {smile}"), QVariantMap{});
    // The unknown code still cuts the text: "hi ", "{smile}" and an empty label for what follows
    // it.
    EXPECT_EQ(views.size(), 3);
    for (QWidget* view : views)
        EXPECT_FALSE(view->property("emoticon").isValid());
    qDeleteAll(views);
}

TEST_F(TextTransformerTest, TextsAreCutAtKnownCodesInBraces)
{
    using P = TextPiece;
    const QSet<QString> codes{"{smile}"};
    struct Case {
        const char* text;
        QList<TextPiece> pieces;
    };
    const Case cases[] = {
        {"www.example.org", {{P::Label, "www.example.org", true}}},
        {"HTTP://x", {{P::Label, "HTTP://x", true}}},
        {"see http://x", {{P::Label, "see http://x", false}}},
        {"hi {smile} you", {{P::Label, "hi ", false}, {P::Image, "{smile}", false}, {P::Label, " you", false}}},
        {"a {xyz} b", {{P::Label, "a ", false}, {P::Label, "{xyz}", false}, {P::Label, " b", false}}},
        {"{smile}", {{P::Image, "{smile}", false}, {P::Label, "", false}}},
        {"plain", {{P::Label, "plain", false}}},
        // A "}" before the first "{" ends the cutting: the rest is one label.
        {":} later {smile}", {{P::Label, ":} later {smile}", false}}},
        {"{smile}:} {smile}", {{P::Image, "{smile}", false}, {P::Label, ":} {smile}", false}}},
        {"open { only", {{P::Label, "open { only", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextTransformer::convertToRich(c.text, codes), c.pieces);
    }
}

TEST_F(TextTransformerTest, ALabelTakesItsLookFromTheDataAndLinksBecomeLinkLabels)
{
    // Asked for through the registry, so this also proves that SetUp registered the transformer
    // under the label key. The variant carries a bare pointer, which the unique_ptr takes over.
    std::unique_ptr<QWidget> plain(
        core::Transform::transform(QString("hello"), messaging::kTxtTransfLabel,
                                   QVariantMap{{"fontSize", 15.0}, {"fontColor", QColor(Qt::red)}, {"numOfLines", 2}})
            .value<QWidget*>());
    auto* label = qobject_cast<QLabel*>(plain.get());
    ASSERT_TRUE(label);
    EXPECT_FALSE(qobject_cast<widgets::HttpLinkLabel*>(label));
    EXPECT_EQ(label->text(), "hello");
    EXPECT_EQ(label->font().pointSizeF(), 15.0);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(label->palette().color(QPalette::HighlightedText), QColor(Qt::white));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());

    // No size: the standard label font; a link without its own colour: the link colour.
    std::unique_ptr<QLabel> link(TextTransformer::convertToLabel(QString("WWW.example.org"), QVariantMap{}));
    EXPECT_TRUE(qobject_cast<widgets::HttpLinkLabel*>(link.get()));
    EXPECT_EQ(link->font().pointSizeF(), QApplication::font("QLabel").pointSizeF());
    EXPECT_NE(link->palette().color(QPalette::WindowText), QColor(Qt::black));
    std::unique_ptr<QLabel> coloured(
        TextTransformer::convertToLabel(QString("http://x"), QVariantMap{{"fontLinkColor", QColor(Qt::green)}}));
    EXPECT_EQ(coloured->palette().color(QPalette::WindowText), QColor(Qt::green));
}

TEST_F(TextTransformerTest, ARichWordIsLabelsAndPicturesInTextOrder)
{
    const QVariantList views = core::Transform::transform(QString("hi{smile}{xyz}"), messaging::kTxtTransfRich,
                                                          QVariantMap{{"fontSize", 16}})
                                   .toList();
    // Owned before the first assertion, so a failing ASSERT that leaves the test still frees the
    // widgets.
    std::vector<std::unique_ptr<QWidget>> owned;
    for (const QVariant& view : views)
        owned.emplace_back(view.value<QWidget*>());
    // "hi", the picture, the unknown {xyz} as text, and the empty remainder make four.
    ASSERT_EQ(owned.size(), 4u);
    EXPECT_EQ(qobject_cast<QLabel*>(owned[0].get())->text(), "hi");
    // The picture label keeps its code in this property; text labels do not have it.
    EXPECT_EQ(owned[1]->property("emoticon").toString(), "{smile}");
    EXPECT_FALSE(qobject_cast<QLabel*>(owned[1].get())->pixmap().isNull());
    EXPECT_EQ(qobject_cast<QLabel*>(owned[2].get())->text(), "{xyz}");
    EXPECT_EQ(qobject_cast<QLabel*>(owned[2].get())->font().pointSizeF(), 16.0);
    EXPECT_EQ(qobject_cast<QLabel*>(owned[3].get())->text(), "");
}

TEST_F(TextTransformerTest, AScreenReaderSaysAKnownCodeByItsName)
{
    struct Case {
        const char* text;
        const char* spoken;
    };
    // A code is spoken as its name, the braces gone, with a space put in only where a neighbour
    // lacks one: "ok{smile}then" gains two, while the space already before {smile} in the first
    // row is not doubled.
    const Case cases[] = {
        {"Hi! Are we still on? {smile}", "Hi! Are we still on? smile"},
        {"{wink}{smile}", "wink smile"},
        {"ok{smile}then", "ok smile then"},
        {"a {xyz} b", "a {xyz} b"},
        {"{gone} is not a code of the tables", "{gone} is not a code of the tables"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The emoticon keyboard's tables, as the screens use them.
        EXPECT_EQ(TextTransformer::spokenText(c.text), c.spoken);
    }
}

} // namespace
