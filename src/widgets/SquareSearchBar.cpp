/*
 * Takes keyboard input in a line edit whose text is drawn transparent, and repeats that text in a
 * second, disabled line edit above the background images. User edits and focus changes of the
 * first field end in showTyped() or showPlaceholder(), which write the second field and the flag
 * that tells the two states apart. Frame and resize changes end in setupSizes(), which places the
 * parts from the bar's current height and then has recreateSeams() follow. Layout does nothing
 * until createSubviews() has made the parts.
 */
#include "widgets/SquareSearchBar.h"

#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/KitImages.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

namespace widgets {

namespace {
// "Localizable" is the context StringTable answers to; under another context the table would not
// be asked for this key.
QString placeholderText() { return QCoreApplication::translate("Localizable", "Type to search"); }

const char* const TransparentField
    = "QLineEdit { background: transparent; border: none; color: transparent; selection-color: transparent; }";
} // namespace

SquareSearchBar::SquareSearchBar(QWidget* parent)
    : QWidget(parent)
{
    createSubviews();
}

SquareSearchBar::SquareSearchBar(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    // The sub-views do not exist yet, so this only stores the geometry: setupSizes() returns at
    // once while laidOut_ is false. createSubviews() then starts from this position and width.
    setFrame(frame);
    createSubviews();
    setupSizes();
}

void SquareSearchBar::setFrame(const QRect& frame)
{
    // The height of the frame passed in is ignored. The explicit layout is needed because Qt
    // delays the resize event of a hidden widget and sends none when the size stays the same.
    setGeometry(frame.x(), frame.y(), frame.width(), Environment::isTablet() ? 102 : 70);
    setupSizes();
}

void SquareSearchBar::resizeEvent(QResizeEvent*) { setupSizes(); }

void SquareSearchBar::createSubviews()
{
    numberOfSeams_ = 0;
    seamPosX_ = 0;
    setFrame(QRect(geometry().topLeft(), QSize(width(), 65)));

    leftPart_ = new ImageView(KitImages::named(QStringLiteral("search_gradient")));
    leftImage_ = new ImageView(KitImages::named(QStringLiteral("search_icon")), leftPart_);
    rightPart_ = new ImageView(KitImages::named(QStringLiteral("search_tag")));
    shadow_ = new ImageView(KitImages::named(QStringLiteral("shadow")));

    // The field that takes the keyboard: its own drawing is hidden, the overlay shows its text.
    originalTextField_ = new QLineEdit(this);
    originalTextField_->setStyleSheet(QString::fromLatin1(TransparentField));
    originalTextField_->setFrame(false);
    originalTextField_->setText(QString());
    originalTextField_->setPlaceholderText(QString());
    originalTextField_->setClearButtonEnabled(true);
    originalTextField_->installEventFilter(this);
    nameControl(originalTextField_, placeholderText());
    // textEdited reports edits by the user only. Text set through setText() reaches the overlay at
    // the next focus-in, in textFieldDidBeginEditing().
    connect(originalTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty())
            showPlaceholder();
        else
            showTyped(text);
    });

    customTextField_ = new QLineEdit;
    customTextField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: white; }"
                                                   "QLineEdit:disabled { color: white; }"));
    customTextField_->setFrame(false);
    customTextField_->setPlaceholderText(placeholderText());
    customTextField_->setEnabled(false);
    // Mouse events pass through the overlay to whatever lies beneath it.
    customTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font(QStringLiteral("KGBeginAgain"));
    font.setPixelSize(Environment::isTablet() ? 25 : 18);
    customTextField_->setFont(font);
    showPlaceholder();

    // The order is the stacking order, since a new child goes on top: the overlay's text must come
    // after the right part or its image would cover it. setParent() hides a widget, hence the
    // show().
    for (QWidget* part : {static_cast<QWidget*>(leftPart_), static_cast<QWidget*>(rightPart_),
                          static_cast<QWidget*>(customTextField_), static_cast<QWidget*>(shadow_)}) {
        part->setParent(this);
        part->show();
    }
    originalTextField_->stackUnder(leftPart_);
    // Must be set before the call below, which would otherwise return without placing anything.
    laidOut_ = true;
    setupSizes();
}

void SquareSearchBar::setupSizes()
{
    if (!laidOut_)
        return;
    const bool tablet = Environment::isTablet();
    const double H = height();
    // 10 points stay free above the parts and 15 below for the shadow: a height of 70 gives parts
    // 45 high, with the shadow from 55 to 70. Part widths are fixed per device and do not follow
    // the bar's width.
    const double h = H - 10 - 15;
    const double leftWidth = tablet ? 153.5 : 64;
    const double rightWidth = tablet ? 537.25 : 224;
    leftPart_->setGeometry(QRectF(0, 10, leftWidth, h).toRect());
    const double icon = h / 2;
    leftImage_->setGeometry(QRectF((leftWidth - icon) / 2, (h - icon) / 2, icon, icon).toRect());
    const QRectF right(leftWidth, 10, rightWidth, h);
    rightPart_->setGeometry(right.toRect());
    const QRectF overlay(right.x() + 10, right.y() + (tablet ? 20 : 10), right.width() - 10, right.height());
    customTextField_->setGeometry(overlay.toRect());
    originalTextField_->setGeometry(overlay.toRect());
    shadow_->setGeometry(QRectF(0, h + 10, leftWidth + rightWidth, 15).toRect());
    recreateSeams();
}

QList<QWidget*> SquareSearchBar::seams() const
{
    QList<QWidget*> list;
    for (qint64 i = 0; i < numberOfSeams_; ++i)
        if (QWidget* seam = viewWithTag(const_cast<SquareSearchBar*>(this), FirstSeamTag + i))
            list << seam;
    return list;
}

void SquareSearchBar::recreateSeams()
{
    // One seam per full 5 points of part height: 70 gives 45 / 5 = 9 seams, 102 gives 77 / 5 = 15.
    const qint64 n = qint64((height() - 10 - 15) / 5);
    const double x = leftPart_->geometry().width() == 0 ? 0 : (Environment::isTablet() ? 153.5 : 64);
    if (n == numberOfSeams_ && x == seamPosX_) {
        for (QWidget* seam : seams())
            seam->raise();
        return;
    }
    seamPosX_ = x;
    // The old seams are found through numberOfSeams_, so they must be deleted before the new count
    // is stored; otherwise some could be left behind.
    qDeleteAll(seams());
    numberOfSeams_ = qMax<qint64>(0, n);
    const QImage image = KitImages::named(QStringLiteral("search_seam"));
    for (qint64 i = 0; i < numberOfSeams_; ++i) {
        auto* seam = new ImageView(image, this);
        setTag(seam, FirstSeamTag + i);
        seam->setGeometry(int(x) - 1, int(5 * i + 12), 3, 1); // centred on (x, 5i + 12)
        seam->show();
        seam->raise();
    }
}

QString SquareSearchBar::overlayText() const { return customTextField_->text(); }

void SquareSearchBar::showTyped(const QString& text)
{
    // The flag, not the text, marks the placeholder, so typing the very words of the placeholder
    // still counts as typed text.
    showsPlaceholder_ = false;
    customTextField_->setText(text);
}

void SquareSearchBar::showPlaceholder()
{
    showsPlaceholder_ = true;
    customTextField_->setText(placeholderText());
}

void SquareSearchBar::textFieldDidBeginEditing()
{
    const QString text = originalTextField_->text();
    if (text.isEmpty() && showsPlaceholder_)
        return; // nothing typed yet: the overlay keeps its placeholder
    showTyped(text);
}

bool SquareSearchBar::textFieldShouldChangeCharacters(int from, int length, const QString& replacement)
{
    QString after = originalTextField_->text();
    // The range is clamped to the text: with "cat", from 1 and length 5, the length becomes 2, and
    // the replacement "o" gives "co". Only the overlay is written; the edit itself is left to the
    // field.
    from = qBound(0, from, int(after.size()));
    length = qBound(0, length, int(after.size()) - from);
    after.replace(from, length, replacement);
    if (after.isEmpty())
        showPlaceholder();
    else
        showTyped(after);
    return true;
}

bool SquareSearchBar::textFieldShouldClear()
{
    showPlaceholder();
    return true;
}

void SquareSearchBar::textFieldDidEndEditing()
{
    if (overlayText().isEmpty())
        showPlaceholder();
}

bool SquareSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == originalTextField_) {
        if (event->type() == QEvent::FocusIn)
            textFieldDidBeginEditing();
        else if (event->type() == QEvent::FocusOut)
            textFieldDidEndEditing();
    }
    // Focus events are only observed here and still reach the field.
    return QWidget::eventFilter(watched, event);
}

} // namespace widgets
