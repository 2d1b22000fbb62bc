// The text view that draws codes as pictures: what it gives back, what it draws and what it leaves
// as text.
#include "ShellTestSupport.h"

#include "widgets/PictureTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <QTextCursor>

namespace {

using widgets::PictureTextView;

const QString kPictureCharacter(QChar::ObjectReplacementCharacter);

class PictureTextViewTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        view = std::make_unique<PictureTextView>();
        view->resize(240, 60);
        view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: black; }"));
        QImage blue(40, 40, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        QImage red = blue.copy();
        red.fill(Qt::red);
        // {blank} has no picture: it stays text.
        view->setPictures({{"{blue}", blue}, {"{red}", red}, {"{blank}", QImage()}});
    }
    std::unique_ptr<PictureTextView> view;
};

TEST_F(PictureTextViewTest, CodesShowAsOneCharacterEachAndComeBackAsCodes)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {"a {blue} b", "a " + kPictureCharacter + " b"},
        {"{blue}{red}{blue}", kPictureCharacter + kPictureCharacter + kPictureCharacter},
        {"two\nlines {red}", "two\nlines " + kPictureCharacter},
        {"{blank} {nothing} {blue", "{blank} {nothing} {blue"},
        {"no\u00a0break {red}", "no break " + kPictureCharacter},
    };
    for (const auto& c : cases) {
        view->setPlainText(c.text);
        EXPECT_EQ(view->toPlainText(), c.shown) << c.text.toStdString();
        EXPECT_EQ(view->text(), QString(c.text).replace(QChar::Nbsp, ' ')) << c.text.toStdString();
        EXPECT_EQ(view->showsPictures(), c.shown.contains(kPictureCharacter)) << c.text.toStdString();
    }
    // A part of the text: a picture inside it is written whole.
    view->setPlainText("x {blue} y");
    EXPECT_EQ(view->text(2, 3), "{blue}");
    EXPECT_EQ(view->text(0, 2), "x ");
    EXPECT_EQ(view->text(1, 4), " {blue} ");
    EXPECT_EQ(view->measuredText(), "x M y");
}

TEST_F(PictureTextViewTest, APictureIsDrawnWhereItsCodeWas)
{
    view->setPlainText("{blue}");
    view->show();
    const QImage shown = view->grab().toImage();
    int blue = 0;
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            blue += pixel == QColor(Qt::blue);
            red += pixel == QColor(Qt::red);
        }
    // A square about as high as a line of text.
    const int side = int(view->fontMetrics().ascent() + view->fontMetrics().descent());
    EXPECT_GT(blue, side * side / 2);
    EXPECT_EQ(red, 0);
    // Letters typed after a picture are letters.
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("ab");
    EXPECT_EQ(view->text(), "{blue}ab");
}

// One undo takes a code back with its picture, however it came: typed (the closing key alone; the
// typing before it undoes as one), pasted or inserted; redo draws it again.
TEST_F(PictureTextViewTest, OneUndoTakesACodeBackWithItsPicture)
{
    view->show();
    QTest::keyClicks(view.get(), "a {blue}");
    ASSERT_EQ(view->toPlainText(), "a " + kPictureCharacter);
    view->undo();
    EXPECT_EQ(view->toPlainText(), "a {blue");
    EXPECT_EQ(view->textCursor().position(), 7);
    view->undo();
    EXPECT_EQ(view->toPlainText(), "");

    view->setPlainText("z");
    view->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText("b {red}");
    view->paste();
    ASSERT_EQ(view->toPlainText(), "zb " + kPictureCharacter);
    view->undo();
    EXPECT_EQ(view->toPlainText(), "z");
    EXPECT_EQ(view->textCursor().position(), 1);
    view->clear();

    view->insertText("{red}");
    ASSERT_EQ(view->toPlainText(), kPictureCharacter);
    view->undo();
    EXPECT_EQ(view->toPlainText(), "");
    view->redo();
    EXPECT_EQ(view->toPlainText(), kPictureCharacter);
    EXPECT_EQ(view->text(), "{red}");
}

} // namespace
