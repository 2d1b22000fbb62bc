/*
 * Joins a message bar to a picker made by its registered name. offerSmileys checks the bar's
 * parts, puts the picker into the host and creates a SmileysLink, which from then on carries the
 * traffic: picks and erasures go into the bar's text, while clicks and Esc go through show, which
 * moves the picker and the bar together.
 */
#include "widgets/SmileyPicker.h"

#include "core/Log.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/MessageBar.h"
#include "widgets/PictureTextView.h"
#include "widgets/ScreenRegistry.h"

#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

namespace widgets {

void SmileyPicker::mousePressEvent(QMouseEvent* event) { event->accept(); }

namespace {

// Ties one bar to its picker: the button opens and closes it, picks and the backspace key edit
// the text, Esc closes it.
class SmileysLink : public QObject {
public:
    // A child of the bar, so it goes with the bar; the picker belongs to the host and may go
    // first, hence the QPointer.
    SmileysLink(MessageBar* bar, SmileyPicker* picker)
        : QObject(bar)
        , bar_(bar)
        , picker_(picker)
    {
        PictureTextView* text = bar->textView();
        text->setPictures(picker->pictures());
        connect(bar->emoButton(), &QPushButton::clicked, this, [this] {
            if (picker_)
                show(!picker_->isVisible());
        });
        connect(picker, &SmileyPicker::picked, this,
                [this](const QString& code) { bar_->textView()->insertText(code); });
        connect(picker, &SmileyPicker::erased, this, [this] {
            QTextCursor cursor = bar_->textView()->textCursor();
            // A selection goes whole. Without one the character before the cursor goes, and at
            // position 0 there is nothing to remove. textCursor() returned a copy, so the moved
            // cursor is set back afterwards.
            if (!cursor.hasSelection() && cursor.position() > 0)
                cursor.deletePreviousChar();
            else
                cursor.removeSelectedText();
            bar_->textView()->setTextCursor(cursor);
        });
        connect(text, &QPlainTextEdit::textChanged, this, [this] { describe(); });
        text->installEventFilter(this);
        picker->installEventFilter(this);
        describe();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Taken before the screen's own Esc shortcut, which would close more than the picker.
        if (!picker_ || !picker_->isVisible() || !takeEscapeFirst(event))
            return false;
        // Other events that takeEscapeFirst claims are swallowed without closing, so the picker is
        // still open when the key press itself comes.
        if (event->type() == QEvent::KeyPress)
            show(false);
        return true;
    }

private:
    void show(bool open)
    {
        QWidget* host = picker_->parentWidget();
        if (open) {
            // Kept for closing. With a host 600 high, a picker of 200 and a bar of 50, the picker
            // starts at 400 and the bar moves to 350; max keeps the bar's top inside the host.
            barY_ = bar_->y();
            picker_->setGeometry(0, host->height() - picker_->height(), host->width(), picker_->height());
            picker_->show();
            picker_->raise();
            bar_->move(bar_->x(), std::max(0, picker_->y() - bar_->height()));
        } else {
            picker_->hide();
            bar_->move(bar_->x(), barY_);
        }
        bar_->textView()->setFocus(Qt::OtherFocusReason);
    }

    // A picture is a placeholder character to a screen reader: the description says the text with
    // each smiley by its name.
    void describe()
    {
        PictureTextView* text = bar_->textView();
        text->setAccessibleDescription(text->showsPictures() ? picker_->spoken(text->text()) : QString());
    }

    MessageBar* bar_;
    QPointer<SmileyPicker> picker_;
    int barY_ = 0;
};

} // namespace

SmileyPicker* offerSmileys(MessageBar* bar, QWidget* host)
{
    if (!bar || !host || !bar->emoButton() || !bar->textView())
        return nullptr;
    QWidget* made = ScreenRegistry::make(QLatin1String(SmileyPicker::kScreenName));
    auto* picker = qobject_cast<SmileyPicker*>(made);
    if (!picker) {
        // A registered widget of another type is dropped; deleting null does nothing.
        delete made;
        LOGW("No smiley picker for the message bar: its Smileys button stays without one");
        return nullptr;
    }
    picker->setParent(host);
    picker->hide();
    new SmileysLink(bar, picker);
    return picker;
}

} // namespace widgets
