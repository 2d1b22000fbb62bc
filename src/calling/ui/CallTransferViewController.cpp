/*
 * Collects the target of a call transfer, as typed text or as a contact pick, hands it to the
 * delegate and closes the chooser. Keys typed into the field go through TransferNumberField, which
 * works out the change a key would make and asks textFieldShouldChange before applying it.
 * numberPicked fills the same field but also keeps the pick in selectedSub and selectedCtx, and
 * while selectedSub is valid onTransferPressed sends the pick instead of the text. The first key
 * that asks after a pick drops both. The delegate must be set before the transfer button is
 * pressed.
 */
#include "calling/ui/CallTransferViewController.h"

#include "calling/CallViewManager.h"
#include "calling/ui/CallViewManager.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "widgets/ScreenSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QTimer>

namespace calling_ui {

// Turns the key into a start, a length and a replacement text, asks shouldChange, and applies the
// key only on true. With "1234" and the cursor at 4, Backspace asks about start 3, length 1 and an
// empty replacement; with a selection it asks about the selected range instead.
void TransferNumberField::keyPressEvent(QKeyEvent* event)
{
    if (!shouldChange) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    const int selected = hasSelectedText() ? int(selectedText().size()) : 0;
    QString replacement;
    int start = from;
    int length = selected;
    if (event->matches(QKeySequence::Paste)) {
        replacement = QApplication::clipboard()->text();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return changes no text in a line edit, so it is passed on as a newline for the callback
        // to recognise.
        replacement = QStringLiteral("\n");
    } else if (event->key() == Qt::Key_Backspace) {
        if (length == 0 && from > 0) {
            start = from - 1;
            length = 1;
        }
    } else if (event->key() == Qt::Key_Delete) {
        if (length == 0 && from < text().size())
            length = 1;
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        replacement = event->text();
    } else {
        // Arrows, Tab and other keys without printable text go straight to the line edit and are
        // not asked about.
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (shouldChange(start, length, replacement)) {
        // Inserts the clipboard text read above, so what goes in is the text that was asked about;
        // insert() also replaces a selection.
        if (event->matches(QKeySequence::Paste))
            insert(replacement);
        else
            QLineEdit::keyPressEvent(event);
    }
}

CallTransferViewController::CallTransferViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CallTransferViewController"));
    setAccessibleName(widgets::localized("Call transfer"));
    resize(290, 250);
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentView"));
    // The margin of 5 pixels on each side is wider than the 2 pixels shakeView moves this widget,
    // so its border is not cut off during a shake.
    content->setGeometry(5, 5, 280, 240);
    // The selector depends on the object name set above; a rule without it would also draw the
    // background and border on the child labels and buttons.
    content->setStyleSheet(QStringLiteral("#contentView { background: rgb(30,30,45); border: 2px solid white; "
                                          "border-radius: 8px; }"));
    titleLabel = new QLabel(widgets::localized("Call transfer"), content);
    titleLabel->setGeometry(10, 10, 260, 24);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16px;"));
    hintLabel = new QLabel(widgets::localized("Please enter number to which call should be transferred. You can also "
                                              "select this number from your contacts list."),
                           content);
    hintLabel->setGeometry(10, 40, 260, 70);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color: rgb(220,220,230); font-size: 12px;"));
    field = new TransferNumberField(content);
    field->setObjectName(QStringLiteral("phoneField"));
    // A screen reader names the field by what it asks for; it has no label of its own.
    field->setAccessibleName(widgets::localized("Transfer to"));
    field->setGeometry(10, 120, 210, 34);
    field->setStyleSheet(QStringLiteral("background: white; color: black; border-radius: 4px; padding: 2px 6px;"));
    field->shouldChange = [this](int from, int length, const QString& replacement) {
        return textFieldShouldChange(from, length, replacement);
    };
    contacts = new QPushButton(QStringLiteral("+"), content);
    contacts->setObjectName(QStringLiteral("contactsButton"));
    contacts->setAccessibleName(widgets::localized("Contacts"));
    contacts->setGeometry(228, 120, 42, 34);
    connect(contacts, &QPushButton::clicked, this, [this] { onContactsPressed(); });
    transfer = new QPushButton(widgets::localized("Transfer call"), content);
    transfer->setObjectName(QStringLiteral("transferButton"));
    transfer->setGeometry(10, 175, 260, 44);
    transfer->setStyleSheet(QStringLiteral("background: rgb(60,140,70); color: white; border-radius: 6px; "
                                           "font-size: 15px;"));
    connect(transfer, &QPushButton::clicked, this, [this] { onTransferPressed(); });
    connect(field, &QLineEdit::returnPressed, this, [this] { onTapOutside(); });
}

// Decides on one edit; false means the field must not apply the key itself. After a pick the edit
// becomes a replacement of the whole text: typing 7 over a picked number leaves "7", and Backspace
// leaves the field empty.
bool CallTransferViewController::textFieldShouldChange(int, int, const QString& replacement)
{
    if (selectedSub.isValid()) {
        // The first key after a pick replaces the whole picked number.
        selectedSub = QVariant();
        selectedCtx = QVariant();
        QPointer<QLineEdit> target = field;
        // The timer is bound to this object and the field is held by a QPointer, so closing the
        // chooser before the timeout leaves nothing to write to.
        QTimer::singleShot(CallViewManager::duration(50), this, [target, replacement] {
            if (target)
                target->setText(replacement);
        });
        return false;
    }
    if (replacement.contains(QLatin1Char('\n'))) {
        onTapOutside();
        return false;
    }
    return true;
}

void CallTransferViewController::onTapOutside() { field->clearFocus(); }

void CallTransferViewController::onContactsPressed()
{
    const auto picker = calling::ContactsPicker::installed();
    if (!picker) {
        LOGI("No contacts picker: the transfer target is typed");
        return;
    }
    picker->present(this);
}

bool CallTransferViewController::contactPicked(const QVariant&, const QVariant&) { return true; }

// Clears the old pick, shows the raw number, then stores the new pick. setText does not pass
// through keyPressEvent, so filling the field does not count as an edit that would drop the pick.
bool CallTransferViewController::numberPicked(const QVariant& contact, const QVariant& number, const QVariant& callItem)
{
    selectedCtx = QVariant();
    selectedSub = QVariant();
    field->setText(calling::ContactsPicker::rawNumber(callItem));
    selectedCtx = contact;
    // A pick without a separate number falls back to the call item, so selectedSub still marks
    // that something was picked.
    selectedSub = number.isValid() ? number : callItem;
    if (const auto picker = calling::ContactsPicker::installed())
        picker->dismiss();
    return false;
}

void CallTransferViewController::onTransferPressed()
{
    if (!mDelegate)
        throw core::ProgrammingError(QStringLiteral("No delegate set, check code!"));
    // With neither a pick nor text the chooser shakes and stays open for another try.
    if (!selectedSub.isValid() && field->text().isEmpty()) {
        shakeView(content);
        return;
    }
    // The delegate is given an int, so only the low 32 bits of the id are kept: 0x100000005
    // becomes 5, and -1 stays -1.
    const int id = int(quint32(mCallId & 0xffffffff));
    if (selectedSub.isValid())
        mDelegate->transferCall(id, selectedCtx, selectedSub);
    else
        mDelegate->transferCall(id, field->text());
    close();
}

// Swings the view 2 pixels either side of its position at the call, twice, then settles it back.
// For content at x = 5 the path is 3, 7, 3, 7, 3, 5, with 2 * (70 + 70) + 50 = 330 as the sum of
// the values given to duration().
void CallTransferViewController::shakeView(QWidget* view)
{
    ++shakeCount;
    const QPoint home = view->pos();
    view->move(home - QPoint(2, 0));
    auto* group = new QSequentialAnimationGroup(view);
    for (int i = 0; i < 2; ++i) {
        auto* right = new QPropertyAnimation(view, "pos", group);
        right->setDuration(CallViewManager::duration(70));
        right->setStartValue(home - QPoint(2, 0));
        right->setEndValue(home + QPoint(2, 0));
        auto* back = new QPropertyAnimation(view, "pos", group);
        back->setDuration(CallViewManager::duration(70));
        back->setStartValue(home + QPoint(2, 0));
        back->setEndValue(home - QPoint(2, 0));
        group->addAnimation(right);
        group->addAnimation(back);
    }
    auto* settle = new QPropertyAnimation(view, "pos", group);
    settle->setDuration(CallViewManager::duration(50));
    // No start value is set, so this step begins wherever the swings left the view.
    settle->setEndValue(home);
    group->addAnimation(settle);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void CallTransferViewController::onPopupWrappingViewCloseButton(QWidget*) { close(); }

void CallTransferViewController::close()
{
    // Under a presenter the full-screen dismissal takes the chooser away. Otherwise it deletes
    // itself, with deleteLater because close() can run inside the click handler of its own button.
    if (const auto presenter = widgets::ViewPresenter::fromRegistry(); presenter && parentWidget())
        presenter->dismissFullScreen();
    else
        deleteLater();
}

} // namespace calling_ui
